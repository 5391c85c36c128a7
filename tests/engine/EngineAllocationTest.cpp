// Proves that the audio callback allocates and frees nothing, a hand-over included: global
// operator new/delete are replaced in this binary and count the calls made while armed.
#include "AllocationHook.h"
#include "EngineTestSupport.h"

#include <gtest/gtest.h>

namespace revura::test
{
namespace
{
int allocationsDuring (ElementaryAudioEngine& engine, juce::AudioBuffer<float>& block, juce::MidiBuffer& midi, juce::AudioPlayHead* playHead)
{
    allocationCount = 0;
    countingAllocations = true;
    engine.process (block, midi, playHead, { 2, 2 });
    countingAllocations = false;
    return allocationCount;
}

juce::MidiBuffer manyNotes (int count, int blockLength)
{
    juce::MidiBuffer midi;
    midi.ensureSize (static_cast<std::size_t> (count) * 16 + 64);
    const juce::uint8 sysex[] = { 0xf0, 0x01, 0x02, 0x03, 0xf7 };
    midi.addEvent (sysex, sizeof (sysex), 0);
    for (int i = 0; i < count; ++i)
    {
        const auto note = 36 + i % 48;
        const auto message = i % 2 == 0 ? juce::MidiMessage::noteOn (1, note, static_cast<juce::uint8> (100)) : juce::MidiMessage::noteOff (1, note);
        midi.addEvent (message, (i * 7) % blockLength);
    }
    return midi;
}

TEST (EngineAllocation, the_hook_sees_an_allocation_and_its_free)
{
    allocationCount = 0;
    countingAllocations = true;
    std::make_unique<int> (1).reset();
    countingAllocations = false;
    EXPECT_EQ (allocationCount, 2);
}

TEST (EngineAllocation, a_block_with_a_hand_over_and_a_full_midi_array_allocates_nothing)
{
    EngineHarness h;
    h.engine->prepare (48000.0, 512);
    h.engine->rebuildElemRuntime (constantGraph (0.5), false);

    FixedPlayHead playHead;
    juce::AudioPlayHead::PositionInfo info;
    info.setBpm (100.0);
    info.setPpqPosition (3.0);
    info.setIsPlaying (true);
    playHead.position = info;

    juce::AudioBuffer<float> block (2, 512);
    auto midi = manyNotes (10, 512);
    allocationsDuring (*h.engine, block, midi, &playHead); // warm-up: first runtime taken over

    // Replaced by a newer runtime in the armed call: dropping the old one must free nothing.
    h.engine->rebuildElemRuntime (constantGraph (0.25, 200), false);
    midi = manyNotes (300, 512);
    EXPECT_EQ (allocationsDuring (*h.engine, block, midi, &playHead), 0);
    EXPECT_EQ (block.getSample (0, 100), 0.25f);

    // A block longer than the block size, all of its events in the first chunk.
    juce::AudioBuffer<float> longBlock (2, 1500);
    midi = manyNotes (256, 100);
    EXPECT_EQ (allocationsDuring (*h.engine, longBlock, midi, nullptr), 0);
}

TEST (EngineAllocation, midi_voices_render_without_allocating)
{
    EngineHarness h;
    h.engine->prepare (48000.0, 256);
    h.engine->rebuildElemRuntime (midiSineGraph(), false);

    // The first block beyond 128 events grows the nodes' event lists once; later ones reuse them.
    juce::AudioBuffer<float> block (2, 256);
    auto midi = manyNotes (256, 256);
    allocationsDuring (*h.engine, block, midi, nullptr);

    for (int round = 0; round < 20; ++round)
    {
        midi = manyNotes (round % 2 == 0 ? 256 : 100, 256);
        ASSERT_EQ (allocationsDuring (*h.engine, block, midi, nullptr), 0) << "round " << round;
    }
    EXPECT_GT (block.getMagnitude (0, 256), 0.0f);
}

} // namespace
} // namespace revura::test
