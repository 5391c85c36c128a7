// Transmit and receive nodes in two runtimes of one process, discovering each other through the
// multicast group and streaming over loopback TCP.
#include "IPCTestSupport.h"

#include "engine/ipc/BeaconSender.h"
#include "engine/ipc/IPCMessages.h"
#include "engine/ipc/IPCTransmitNode.h"

#include "elem/ReturnCode.h"
#include "revura/multicast/MulticastGroupSocket.h"

#include <gtest/gtest.h>
#include <zmq.hpp>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cstring>
#include <set>
#include <thread>

using namespace revura;
using namespace revura::test;

namespace
{
std::string transmitter (const std::string& name, const std::string& properties, double left, double right)
{
    return nodeGraph ("revura::ipc_transmit", R"([3,10,"name",")" + name + R"("])" + (properties.empty() ? "" : R"(,[3,10,"properties",)" + properties + "]"), left, right);
}

std::string receiver (const std::string& filter = "")
{
    return nodeGraph ("revura::ipc_receive", R"([3,10,"name","Mix"],[3,10,"channels",2])" + (filter.empty() ? "" : R"(,[3,10,"properties",)" + filter + "]"));
}

std::uint32_t sourceIdOf (const StreamingRig& rig)
{
    return dynamic_cast<IPCTransmitNode<float>&> (*rig.node (10)).getSourceId();
}

bool isConstant (const std::vector<float>& block, float value)
{
    return std::all_of (block.begin(), block.end(), [value] (float x) { return x == value; });
}

/** Renders the transmitters and the receiver block by block until the receiver plays a whole
    block of the expected values on both channels.

    The blocks come at about a quarter of real time. What is checked is what the receiver makes of
    the packets that reach it; at full speed, under ThreadSanitizer on a busy machine, this one
    process's streaming threads delivered a few per cent of the packets its transmitters sent, so
    hellos arrived less often than the receiver's silence limit and it dropped the transmitters,
    as it should when their hellos stop. */
bool receiverPlays (StreamingRig& rx, std::vector<StreamingRig*> transmitters, float left, float right)
{
    const auto blockInterval = [] { std::this_thread::sleep_for (std::chrono::milliseconds (8)); };
    return eventually ([&] {
        for (auto* tx : transmitters)
            tx->renderBlock();
        const auto block = rx.renderBlock();
        return isConstant (block[0], left) && isConstant (block[1], right);
    }, blockInterval);
}

/** The clients named in the receiver's newest status event; waits for the next one. */
std::map<std::string, std::string> clientsOf (StreamingRig& rx, const std::function<void()>& step = {})
{
    std::map<std::string, std::string> clients;
    bool seen = false;
    eventually ([&] {
        for (const auto& event : rx.drainStatus())
            if (event.type == "ipc:rx:status")
            {
                seen = true;
                clients.clear();
                for (const auto& [id, name] : event.payload.getObject().at ("clients").getObject())
                    clients[id] = name.getString();
            }
        return seen;
    }, step, std::chrono::seconds (3));
    return clients;
}
} // namespace

TEST (IPCStream, AReceiverPlaysWhatATransmitterInAnotherRuntimeSends)
{
    StreamingRig rx;
    ASSERT_EQ (rx.apply (receiver()), elem::ReturnCode::Ok);
    auto tx = std::make_unique<StreamingRig>();
    ASSERT_EQ (tx->apply (transmitter ("Lead", "", 0.25, -0.5)), elem::ReturnCode::Ok);

    ASSERT_TRUE (receiverPlays (rx, { tx.get() }, 0.25f, -0.5f));

    const auto id = std::to_string (sourceIdOf (*tx));
    EXPECT_EQ (clientsOf (rx), (std::map<std::string, std::string> { { id, "Lead" } }));
    bool counted = false;
    eventually ([&] {
        for (const auto& event : tx->drainStatus())
            counted = counted || static_cast<double> (event.payload.getObject().at ("subscribers").getNumber()) == 1.0;
        return counted;
    });
    EXPECT_TRUE (counted);

    // The transmitter's goodbye removes it at once, long before its silence would.
    tx.reset();
    EXPECT_TRUE (eventually ([&] { return clientsOf (rx).empty(); }, {}, std::chrono::milliseconds (2500)));
    EXPECT_TRUE (isConstant (rx.renderBlock()[0], 0.0f));
}

// Once the receiver lists both transmitters, each round has both send one block and renders the
// receiver until it has played both: the blocks arrive whenever the network threads get to them
// (a part not there yet adds nothing and is played in a later block), but every frame sent is
// played once, and in some round both whole blocks were there for one receiver block.
TEST (IPCStream, TwoTransmittersAreSummedSampleBySample)
{
    StreamingRig rx;
    ASSERT_EQ (rx.apply (receiver()), elem::ReturnCode::Ok);
    StreamingRig first, second;
    ASSERT_EQ (first.apply (transmitter ("A", "", 0.25, 0.125)), elem::ReturnCode::Ok);
    ASSERT_EQ (second.apply (transmitter ("B", "", 0.5, 0.5)), elem::ReturnCode::Ok);
    // Every wait ends well inside the suite's 60 s limit, so that a failure reports what it waited for.
    ASSERT_TRUE (eventually ([&] { return clientsOf (rx).size() == 2; }, {}, std::chrono::seconds (20)));
    // A root plays its first frame at gain 0, whatever its fade; rendered once before anything is
    // sent, that frame holds silence instead of the first frame of a block that arrived early.
    rx.renderBlock();

    const std::array<std::set<float>, 2> playable { std::set { 0.0f, 0.25f, 0.5f, 0.75f }, std::set { 0.0f, 0.125f, 0.5f, 0.625f } };
    const std::array<float, 2> sums { 0.75f, 0.625f };
    bool summedWholeBlock = false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (15);

    while (! summedWholeBlock && std::chrono::steady_clock::now() < deadline)
    {
        first.renderBlock();
        second.renderBlock();
        std::array<float, 2> played {}, sent {};

        ASSERT_TRUE (eventually ([&] {
            const auto block = rx.renderBlock();
            for (std::size_t c = 0; c < 2; ++c)
            {
                sent[c] = sums[c] * static_cast<float> (block[c].size());
                for (const auto sample : block[c])
                {
                    EXPECT_TRUE (playable[c].contains (sample)) << "channel " << c << " played " << sample;
                    played[c] += sample;
                }
            }
            summedWholeBlock = summedWholeBlock || (isConstant (block[0], sums[0]) && isConstant (block[1], sums[1]));
            return played[0] >= sent[0] && played[1] >= sent[1];
        }, {}, std::chrono::seconds (15))) << "a round's blocks were not all played";
        ASSERT_EQ (played, sent);
    }
    EXPECT_TRUE (summedWholeBlock);
}

TEST (IPCStream, FiltersChooseTransmittersByTheirAdvertisedProperties)
{
    struct Case
    {
        const char* filter;
        float expected;
    };
    for (const auto& c : { Case { R"({"require":{"bus":"drums"}})", 0.25f }, Case { R"({"prohibit":{"bus":"drums"}})", 0.5f } })
    {
        StreamingRig rx;
        ASSERT_EQ (rx.apply (receiver (c.filter)), elem::ReturnCode::Ok);
        StreamingRig drums, keys;
        ASSERT_EQ (drums.apply (transmitter ("Drums", R"({"bus":"drums"})", 0.25, 0.25)), elem::ReturnCode::Ok);
        ASSERT_EQ (keys.apply (transmitter ("Keys", R"({"bus":"keys"})", 0.5, 0.5)), elem::ReturnCode::Ok);

        ASSERT_TRUE (receiverPlays (rx, { &drums, &keys }, c.expected, c.expected)) << c.filter;
        // Both have sent several beacons by now; the other one never joined.
        const auto render = [&] { drums.renderBlock(); keys.renderBlock(); rx.renderBlock(); };
        std::this_thread::sleep_for (std::chrono::milliseconds (1500));
        const auto wanted = std::to_string (sourceIdOf (c.expected == 0.25f ? drums : keys));
        const auto clients = clientsOf (rx, render);
        EXPECT_EQ (clients.size(), 1u) << c.filter;
        EXPECT_TRUE (clients.contains (wanted)) << c.filter;
    }
}

TEST (IPCStream, BeaconsAdvertiseTheirPortAndPropertiesWithoutRestarts)
{
    multicast::MulticastReceiver group ({ beaconAddress, beaconPort });
    group.join (beaconGroup);
    group.setReceiveTimeout (std::chrono::milliseconds (3000));

    StreamingRig tx;
    ASSERT_EQ (tx.apply (transmitter ("Lead", "", 0, 0)), elem::ReturnCode::Ok);
    auto& node = dynamic_cast<IPCTransmitNode<float>&> (*tx.node (10));

    std::vector<std::uint8_t> datagram;
    ASSERT_TRUE (group.receive (datagram));
    const auto first = ipc::decodeBeacon (datagram);
    ASSERT_TRUE (first);
    EXPECT_EQ (first->sourceId, node.getSourceId());
    EXPECT_EQ (first->port, node.getPort());
    EXPECT_EQ (first->name, "Lead");
    EXPECT_EQ (first->properties, nlohmann::json::object());

    const auto port = node.getPort();
    ASSERT_EQ (tx.apply (R"([[3,10,"properties",{"bus":"drums","level":2}],[5]])"), elem::ReturnCode::Ok);
    ASSERT_TRUE (group.receive (datagram));
    const auto next = ipc::decodeBeacon (datagram);
    ASSERT_TRUE (next);
    EXPECT_EQ (next->properties, (nlohmann::json { { "bus", "drums" }, { "level", 2.0 } }));
    EXPECT_EQ (next->port, port);
}

TEST (IPCStream, AReceiveThreadThatCannotJoinTheGroupSaysSoAndEnds)
{
    // A socket holding the discovery port without sharing it makes the listener's bind fail.
    const int blocker = socket (AF_INET, SOCK_DGRAM, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_port = htons (beaconPort);
    inet_pton (AF_INET, beaconAddress, &address.sin_addr);
    ASSERT_EQ (bind (blocker, reinterpret_cast<sockaddr*> (&address), sizeof (address)), 0);

    testing::internal::CaptureStderr();
    {
        StreamingRig rx;
        ASSERT_EQ (rx.apply (receiver()), elem::ReturnCode::Ok);
        std::this_thread::sleep_for (std::chrono::milliseconds (300));
        EXPECT_TRUE (isConstant (rx.renderBlock()[0], 0.0f));
    }
    const auto output = testing::internal::GetCapturedStderr();
    close (blocker);
    EXPECT_NE (output.find ("IPC receive error encountered, thread will exit: Address already in use"), std::string::npos) << output;
}

namespace
{
/** A transmitter played by the test: its own PUB socket and beacons, sending whatever the test
    wants, well-formed or not. */
struct HandmadeTransmitter
{
    HandmadeTransmitter()
    {
        socket.set (zmq::sockopt::linger, 0);
        socket.bind ("tcp://127.0.0.1:0");
        const auto endpoint = socket.get (zmq::sockopt::last_endpoint);
        port = static_cast<std::uint16_t> (std::stoi (endpoint.substr (endpoint.rfind (':') + 1)));
    }

    void announce() { beacons.send (beaconGroup, ipc::encodeBeacon (sourceId, port, "", nlohmann::json::object())); }
    void publish (const std::vector<std::uint8_t>& bytes) { socket.send (zmq::buffer (bytes), zmq::send_flags::dontwait); }
    void hello() { publish (ipc::encodeIdentity ({ ipc::IdentityKind::hello, sourceId, "Handmade" })); }

    std::uint32_t sourceId = 0x5eed;
    zmq::context_t context;
    zmq::socket_t socket { context, zmq::socket_type::pub };
    std::uint16_t port = 0;
    multicast::MulticastSender beacons { { beaconAddress, beaconPort } };
};

template <typename T>
void poke (std::vector<std::uint8_t>& bytes, std::size_t offset, T value)
{
    std::memcpy (bytes.data() + offset, &value, sizeof (T));
}
} // namespace

TEST (IPCStream, AReceiverSurvivesMalformedPeersAndForgetsSilentOnes)
{
    StreamingRig rx;
    ASSERT_EQ (rx.apply (receiver()), elem::ReturnCode::Ok);
    HandmadeTransmitter peer;

    // Beacons that lie about their lengths, and ones without a port, are not followed.
    auto lying = ipc::encodeBeacon (peer.sourceId + 1, peer.port, "x", nullptr);
    poke<std::uint32_t> (lying, 12, 0xfffffff0u);
    peer.beacons.send (beaconGroup, lying);
    peer.beacons.send (beaconGroup, ipc::encodeBeacon (peer.sourceId + 2, 0, "x", nullptr));
    peer.beacons.send (beaconGroup, std::vector<std::uint8_t> (8000, 0xff));

    const auto id = std::to_string (peer.sourceId);
    ASSERT_TRUE (eventually ([&] {
        peer.announce();
        peer.hello();
        return clientsOf (rx).contains (id);
    }));

    auto overflowing = ipc::makeAudioPacket (peer.sourceId, 2, 4);
    poke<std::uint32_t> (overflowing, 8, 0x40000000u);
    auto unknown = ipc::makeAudioPacket (peer.sourceId + 9, 2, 4);
    auto nameClaim = ipc::encodeIdentity ({ ipc::IdentityKind::hello, peer.sourceId, "Renamed" });
    poke<std::uint32_t> (nameClaim, 12, 0xffffffffu);
    for (const auto& bytes : { std::vector<std::uint8_t> {}, std::vector<std::uint8_t> { 'U', 'A', 'V' }, overflowing, unknown, nameClaim })
        peer.publish (bytes);

    // The hello whose name runs past its end renamed the client to the empty name.
    EXPECT_TRUE (eventually ([&] { const auto clients = clientsOf (rx); return clients.contains (id) && clients.at (id).empty(); }));
    EXPECT_TRUE (isConstant (rx.renderBlock()[0], 0.0f));

    // Without a goodbye, the client goes 3 s after its last hello.
    EXPECT_TRUE (eventually ([&] { return clientsOf (rx).empty(); }, {}, std::chrono::seconds (6)));
}

TEST (IPCStream, ATransmitterRestartedOnANewPortIsFollowedThere)
{
    StreamingRig rx, tx;
    ASSERT_EQ (rx.apply (receiver()), elem::ReturnCode::Ok);
    ASSERT_EQ (tx.apply (transmitter ("Lead", "", 0.25, 0.25)), elem::ReturnCode::Ok);
    ASSERT_TRUE (receiverPlays (rx, { &tx }, 0.25f, 0.25f));

    auto& node = dynamic_cast<IPCTransmitNode<float>&> (*tx.node (10));
    const auto oldPort = node.getPort();
    ASSERT_EQ (tx.apply (R"([[3,10,"name","Lead 2"],[5]])"), elem::ReturnCode::Ok);
    ASSERT_TRUE (eventually ([&] { return node.getPort() != 0 && node.getPort() != oldPort; }));

    EXPECT_TRUE (receiverPlays (rx, { &tx }, 0.25f, 0.25f));
    EXPECT_TRUE (eventually ([&] { const auto clients = clientsOf (rx); return clients.size() == 1 && clients.begin()->second == "Lead 2"; }));
}

TEST (IPCStream, AChangedFilterSwitchesTransmittersAtTheirNextBeacons)
{
    StreamingRig rx, drums, keys;
    ASSERT_EQ (rx.apply (receiver (R"({"require":{"bus":"drums"}})")), elem::ReturnCode::Ok);
    ASSERT_EQ (drums.apply (transmitter ("Drums", R"({"bus":"drums"})", 0.25, 0.25)), elem::ReturnCode::Ok);
    ASSERT_EQ (keys.apply (transmitter ("Keys", R"({"bus":"keys"})", 0.5, 0.5)), elem::ReturnCode::Ok);
    ASSERT_TRUE (receiverPlays (rx, { &drums, &keys }, 0.25f, 0.25f));

    ASSERT_EQ (rx.apply (R"([[3,10,"properties",{"require":{"bus":"keys"}}],[5]])"), elem::ReturnCode::Ok);
    EXPECT_TRUE (receiverPlays (rx, { &drums, &keys }, 0.5f, 0.5f));
}
