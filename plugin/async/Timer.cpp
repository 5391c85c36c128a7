/*
 * Forwards each JUCE timer tick to the stored function, from construction until stop or
 * destruction.
 */
#include "Timer.h"

namespace revura
{

Timer::Timer (std::function<void()> functionIn, int intervalMs)
    : function (std::move (functionIn))
{
    startTimer (intervalMs);
}

Timer::~Timer()
{
    stopTimer();
}

void Timer::stop()
{
    stopTimer();
}

void Timer::timerCallback()
{
    function();
}

} // namespace revura
