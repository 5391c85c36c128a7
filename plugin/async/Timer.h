#pragma once

#include <juce_events/juce_events.h>

#include <functional>

namespace revura
{

/** A JUCE timer that calls a function; it starts when it is built and stops when destroyed.

    @code
    revura::Timer pump ([this] { pumpOnce(); }, 16);
    @endcode

    Threads: the function runs on the message thread. Build and destroy it on the message
    thread, or stop it under a juce::MessageManagerLock first (see IntegrationAudioProcessor).
*/
class Timer final : private juce::Timer
{
public:
    Timer (std::function<void()> function, int intervalMs);
    ~Timer() override;

    Timer (const Timer&) = delete;
    Timer& operator= (const Timer&) = delete;

    void stop();

private:
    void timerCallback() override;

    std::function<void()> function;
};

} // namespace revura
