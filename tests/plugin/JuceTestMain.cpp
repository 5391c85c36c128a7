// Runs the tests on JUCE's message thread: the main thread, with JUCE's GUI side initialised
// (no display is needed; nothing here opens a window).
#include <juce_events/juce_events.h>

#include <gtest/gtest.h>

int main (int argc, char** argv)
{
    ::testing::InitGoogleTest (&argc, argv);
    const juce::ScopedJuceInitialiser_GUI juce;
    return RUN_ALL_TESTS();
}
