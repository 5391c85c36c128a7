#include "MessageLoop.h"

#include <juce_events/juce_events.h>

#include <thread>

namespace juce
{
// JUCE's Linux message queue step (juce_linux_Messaging.cpp). The plug-in build has no modal
// loops, so runDispatchLoopUntil is not available to these tests.
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce

namespace revura::test
{

bool runMessageLoopUntil (const std::function<bool()>& condition, std::chrono::milliseconds limit)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (! condition())
    {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        if (! juce::dispatchNextMessageOnSystemQueue (true))
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
    }
    return true;
}

void runMessageLoopFor (std::chrono::milliseconds duration)
{
    const auto deadline = std::chrono::steady_clock::now() + duration;
    runMessageLoopUntil ([&] { return std::chrono::steady_clock::now() >= deadline; }, duration + std::chrono::seconds (1));
}

} // namespace revura::test
