/*
 * Tests the external-address path in three parts. isOpenableExternalAddress judges an address by
 * its text alone. openExternalAddress either hands an accepted address to the launcher or reports
 * it refused. LaunchRateLimit counts launches in a sliding period against a clock that can be
 * injected. awaitArguments shows what the launcher was finally given.
 */
#include "StandInLauncher.h"

#include "plugin/webview/ExternalBrowser.h"

#include <gtest/gtest.h>
#include <atomic>
#include <memory>
#include <thread>
#include <vector>
#include <juce_core/juce_core.h>

namespace revura
{
namespace
{
struct AddressCase
{
    std::string address;
    bool openable;
};

class ExternalAddress : public ::testing::TestWithParam<AddressCase> {};

TEST_P (ExternalAddress, only_web_and_mail_addresses_are_opened)
{
    EXPECT_EQ (isOpenableExternalAddress (GetParam().address), GetParam().openable);
}

// http and https, with the scheme in any case, and mailto are opened. A file, javascript or smb
// address is refused, and so are an unknown scheme close to https, an option, a bare path, an
// address holding a line break and an empty one.
INSTANTIATE_TEST_SUITE_P (ExternalBrowser, ExternalAddress, ::testing::Values (
    AddressCase { "https://revura.example/help", true },
    AddressCase { "http://127.0.0.1:8080/a b", true },
    AddressCase { "HTTPS://revura.example", true },
    AddressCase { "mailto:help@revura.example", true },
    AddressCase { "file:///etc/passwd", false },
    AddressCase { "javascript:alert(1)", false },
    AddressCase { "--help", false },
    AddressCase { "/usr/bin/xterm", false },
    AddressCase { "smb://server/share", false },
    AddressCase { "https://x\nrm -rf ~", false },
    AddressCase { "httpx://revura.example", false },
    AddressCase { "", false }));

// The real launcher path with a stand-in xdg-open first on PATH: the address arrives as one
// argument, and shell syntax in it stays text.
TEST (ExternalBrowser, address_reaches_the_launcher_as_one_argument_without_a_shell)
{
    test::StandInLauncher launcher;
    const auto marker = launcher.getFolder().getChildFile ("pwned");
    // Mixes ";", "$()" and backticks, each able to run a command that would create marker if any
    // shell read the address.
    const std::string address = "https://revura.example/?q=a b;touch " + marker.getFullPathName().toStdString() + "&x=$(touch " + marker.getFullPathName().toStdString() + ")`id`";
    ASSERT_EQ (openExternalAddress (address), ExternalLaunch::launched);

    const auto arguments = launcher.awaitArguments();
    ASSERT_EQ (arguments.size(), 1);
    EXPECT_EQ (arguments[0].toStdString(), address);
    // marker's absence shows none of the embedded commands ran.
    EXPECT_FALSE (marker.exists());
}

// A clock the test moves by hand.
struct ManualClock
{
    // Shared so every clock function handed out reads the time that advance moves; it starts at
    // the clock's epoch.
    std::shared_ptr<std::chrono::steady_clock::time_point> time = std::make_shared<std::chrono::steady_clock::time_point>();

    LaunchRateLimit::Clock clock() const
    {
        return [time = time] { return *time; };
    }
    void advance (std::chrono::milliseconds step) const { *time += step; }
};

TEST (LaunchRateLimit, allows_so_many_launches_in_any_period_and_refuses_the_rest)
{
    const ManualClock clock;
    LaunchRateLimit limit (4, std::chrono::seconds (1), clock.clock());

    // Milliseconds since the first attempt, and whether it may launch.
    struct Step { int atMs; bool allowed; };
    int elapsed = 0;
    // Traced with four per second: the launch at 0 is exactly one period old at 1000 and no longer
    // counts, but the one at 100 still does. At 1100 the 100 leaves and 200 stays. By 6000 all
    // have left, so four fit again.
    for (const auto& step : { Step { 0, true }, Step { 100, true }, Step { 200, true }, Step { 300, true },
                              Step { 300, false }, Step { 999, false },  // four within the last second
                              Step { 1000, true },                       // the first has left the period
                              Step { 1000, false },                      // the second has not
                              Step { 1100, true }, Step { 1100, false },
                              Step { 6000, true }, Step { 6000, true }, Step { 6000, true }, Step { 6000, true }, Step { 6000, false } })
    {
        clock.advance (std::chrono::milliseconds (step.atMs - elapsed));
        elapsed = step.atMs;
        EXPECT_EQ (limit.tryStartOne(), step.allowed) << step.atMs;
    }

    // A limit of zero refuses even the first launch.
    LaunchRateLimit none (0, std::chrono::seconds (1), clock.clock());
    EXPECT_FALSE (none.tryStartOne());
}

TEST (LaunchRateLimit, threads_calling_at_once_share_the_same_few_launches)
{
    const ManualClock clock;
    LaunchRateLimit limit (4, std::chrono::seconds (1), clock.clock());
    std::atomic<int> allowed { 0 };
    {
        // Eight threads make ten attempts each against a frozen clock. The jthreads join when the
        // block ends, so all 80 attempts are done before the count is read, and exactly four may
        // succeed.
        std::vector<std::jthread> threads;
        for (int t = 0; t < 8; ++t)
            threads.emplace_back ([&] {
                for (int i = 0; i < 10; ++i)
                    allowed += limit.tryStartOne() ? 1 : 0;
            });
    }
    EXPECT_EQ (allowed.load(), 4);
}

TEST (ExternalBrowser, refused_address_starts_nothing)
{
    EXPECT_EQ (openExternalAddress ("file:///etc/passwd"), ExternalLaunch::refusedAddress);
}
} // namespace
} // namespace revura
