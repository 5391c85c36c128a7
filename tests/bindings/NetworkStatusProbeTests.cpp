// The network probe over real multicast sockets. The program runs in a network namespace of its
// own (loopback up, or everything down), so the probe's traffic never meets the machine's network.
#include "PageFunctionTestSupport.h"
#include "bindings/NetworkStatusProbe.h"

#include "revura/multicast/MulticastGroupSocket.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <thread>

namespace revura
{
namespace
{
bool loopbackIsDown()
{
    return std::getenv ("REVURA_EXPECT_NETWORK_DOWN") != nullptr;
}

TEST (NetworkStatusProbe, the_page_learns_whether_multicast_comes_back)
{
    test::SettlingPage page;
    page.openView();
    const auto reply = page.settle ("__ipcNetworkStatusProbe__", R"(["ignored"])"_json);

    if (loopbackIsDown())
    {
        ASSERT_EQ (reply.rfind ("reply.resolve(", 0), 0u) << reply;
        const auto value = nlohmann::json::parse (reply.substr (14, reply.find ("); delete") - 14));
        EXPECT_GE (value["value"].get<int>(), 1);
        EXPECT_LE (value["value"].get<int>(), 6);
        EXPECT_FALSE (value["detail"].get<std::string>().empty());
    }
    else
    {
        EXPECT_EQ (reply, test::SettlingPage::resolvesWith ({ { "value", 0 }, { "detail", "" } }));
    }
}

// Other probes' packets (another nonce, size or tag) and the streaming's own beacons share the
// port; a probe still recognises its own packet among them.
TEST (NetworkStatusProbe, packets_of_others_in_the_group_do_not_confuse_concurrent_probes)
{
    if (loopbackIsDown())
        GTEST_SKIP() << "needs loopback";

    std::atomic<bool> stop { false };
    std::thread noise ([&] {
        multicast::MulticastSender sender ({ "239.255.77.88", 9988 });
        const std::vector<std::uint8_t> shortPacket { 'P', 'N', 'V', 'K' };
        const std::vector<std::uint8_t> otherNonce { 'P', 'N', 'V', 'K', 1, 2, 3, 4 };
        const std::vector<std::uint8_t> otherTag { 'B', 'L', 'V', 'K', 1, 2, 3, 4 };
        while (! stop)
        {
            for (const auto* packet : { &shortPacket, &otherNonce, &otherTag })
                sender.send ("revura-status", *packet);
            sender.send ("revura", otherNonce);
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
        }
    });

    std::vector<bindings::NetworkStatusProbeResult> results (4);
    {
        std::vector<std::jthread> probes;
        for (auto& result : results)
            probes.emplace_back ([&result] { result = bindings::probeNetworkStatus(); });
    }
    stop = true;
    noise.join();

    for (const auto& result : results)
    {
        EXPECT_EQ (result.code, 0) << result.detail;
        EXPECT_EQ (result.detail, "");
    }
}

} // namespace
} // namespace revura
