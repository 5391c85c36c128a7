/*
 * Tests Timer, which starts as soon as it is constructed, with an interval in milliseconds. It
 * calls its function on the message loop until stop() is called or it is destroyed. Ticks happen
 * only while the loop is pumped.
 */
#include "MessageLoop.h"
#include "plugin/async/Timer.h"

#include <gtest/gtest.h>

#include <memory>

namespace revura
{
namespace
{
using test::runMessageLoopFor;
using test::runMessageLoopUntil;

TEST (Timer, starts_when_built_and_calls_its_function_repeatedly)
{
    int ticks = 0;
    Timer timer ([&] { ++ticks; }, 5);

    EXPECT_TRUE (runMessageLoopUntil ([&] { return ticks >= 3; }));
}

TEST (Timer, stops_when_destroyed_or_stopped)
{
    int destroyedTicks = 0;
    int stoppedTicks = 0;
    auto destroyed = std::make_unique<Timer> ([&] { ++destroyedTicks; }, 5);
    Timer stopped ([&] { ++stoppedTicks; }, 5);
    // Both timers are stopped before the loop is pumped, so not even one 5 ms tick may run during
    // the 60 ms wait.
    destroyed.reset();
    stopped.stop();

    runMessageLoopFor (std::chrono::milliseconds (60));
    EXPECT_EQ (destroyedTicks, 0);
    EXPECT_EQ (stoppedTicks, 0);
}
} // namespace
} // namespace revura
