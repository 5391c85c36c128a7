// The audio callback: chunks, buses, MIDI into the graph and the transport between chunks.
#include "EngineTestSupport.h"
#include "LogCapture.h"

#include "elem/ReturnCode.h"

#include <gtest/gtest.h>

namespace revura::test
{
namespace
{
using elem::ReturnCode;

// Each test gets a fresh harness; prepareWith prepares it at 48 kHz with the given block size,
// then builds the runtime from the instruction list.
struct EngineAudio : ::testing::Test
{
    void prepareWith (const std::string& graph, int blockSize = 64)
    {
        h.engine->prepare (48000.0, blockSize);
        h.engine->rebuildElemRuntime (graph, false);
    }

    EngineHarness h;
};

// Taken over all channels of the block, so one check covers both sides.
float peak (const juce::AudioBuffer<float>& block, int start, int length)
{
    return block.getMagnitude (start, length);
}

TEST_F (EngineAudio, midi_notes_play_the_voices_of_the_graph)
{
    prepareWith (midiSineGraph(), 128);
    // Before any note the voices are silent.
    EXPECT_EQ (peak (h.processBlock (512), 0, 512), 0.0f);

    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::noteOn (1, 69, static_cast<juce::uint8> (127)), 0);
    midi.addEvent (juce::MidiMessage::noteOn (1, 76, static_cast<juce::uint8> (64)), 0);
    EXPECT_GT (peak (h.processBlock (512, midi), 0, 512), 0.9f);
}

TEST_F (EngineAudio, a_block_longer_than_the_block_size_keeps_midi_times_relative_to_their_chunk)
{
    // 256 frames with a block size of 64 run as four chunks; the note at frame 200 lies in the
    // chunk from 192, at offset 8 within it.
    prepareWith (midiSineGraph(), 64);
    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::noteOn (1, 69, static_cast<juce::uint8> (127)), 200);
    const auto block = h.processBlock (256, midi);

    // 201 frames: up to and including frame 200, where the sine, starting at phase 0, is still 0.
    EXPECT_EQ (peak (block, 0, 201), 0.0f); // the sine starts at phase 0 on the note's sample
    EXPECT_GT (peak (block, 201, 55), 0.1f);
}

TEST_F (EngineAudio, non_finite_samples_reach_the_host_as_silence_and_are_reported_once)
{
    // Channel 0 squares 1e30 (infinity; NaN on the first frame, where the root's gain is 0);
    // channel 1 plays 0.5 beside it.
    prepareWith (R"([[0,1,"root"],[3,1,"channel",0],[3,1,"fadeInMs",0],[0,2,"root"],[3,2,"fadeInMs",0],[3,2,"channel",1],
        [0,10,"const"],[3,10,"value",1e30],[0,11,"mul"],[2,11,10,0],[2,11,10,0],[2,1,11,0],
        [0,12,"const"],[3,12,"value",0.5],[2,2,12,0],[4,[1,2]],[5]])");
    // Only log lines written after this mark are searched, so earlier tests cannot affect the
    // count.
    const auto mark = LogCapture::get().mark();
    for (int b = 0; b < 3; ++b)
    {
        const auto block = h.processBlock (128);
        for (int i = 0; i < block.getNumSamples(); ++i)
        {
            // Channel 0 must be zero on every frame, NaN and infinity alike.
            ASSERT_EQ (block.getSample (0, i), 0.0f) << "block " << b << " frame " << i;
            ASSERT_EQ (block.getSample (1, i), b == 0 && i == 0 ? 0.0f : 0.5f) << "block " << b << " frame " << i;
        }
        // Events are pumped after every block, so a second report, had there been one, would reach
        // the log before the search.
        h.engine->pumpOutgoingEvents();
    }

    const auto log = LogCapture::get().since (mark);
    const std::string report = "produced NaN or infinite samples";
    const auto first = log.find (report);
    ASSERT_NE (first, std::string::npos) << log;
    // Three blocks of non-finite output leave exactly one report.
    EXPECT_EQ (log.find (report, first + 1), std::string::npos) << "reported once per runtime";
}

TEST_F (EngineAudio, the_transport_position_advances_between_chunks)
{
    prepareWith (R"([[0,1,"root"],[3,1,"channel",0],[3,1,"fadeInMs",0],[0,10,"revura::host_ppq"],[2,1,10,0],[4,[1]],[5]])", 512);
    FixedPlayHead playHead;
    juce::AudioPlayHead::PositionInfo info;
    info.setBpm (120.0);
    info.setPpqPosition (10.0);
    playHead.position = info;

    // At a block size of 512, 1,024 frames run as two chunks: the first sees ppq 10, and the
    // second 10 + 512 / 48,000 × 2, since 120 bpm is 2 beats a second.
    const auto block = h.processBlock (1024, {}, &playHead);
    // Frame 0 is skipped: as the non-finite test shows, the root's gain is 0 on the first frame of
    // a runtime.
    EXPECT_FLOAT_EQ (block.getSample (0, 1), 10.0f);
    EXPECT_FLOAT_EQ (block.getSample (0, 511), 10.0f);
    EXPECT_FLOAT_EQ (block.getSample (0, 512), static_cast<float> (10.0 + 512.0 / 48000.0 * 2.0));
}

/** Input channels 0 and 1 of the host straight to outputs 0 and 1. */
const std::string passThrough = R"([[0,1,"root"],[3,1,"channel",0],[0,2,"root"],[3,1,"fadeInMs",0],[3,2,"fadeInMs",0],[3,2,"channel",1],
    [0,10,"in"],[3,10,"channel",0],[0,11,"in"],[3,11,"channel",1],[2,1,10,0],[2,2,11,0],[4,[1,2]],[5]])";

struct BusCase
{
    const char* name;
    ElementaryAudioEngine::MainBusChannels channels;
    int hostChannels;
    float left;
    float right;
    float expectedLeft;
    // Ignored for a mono host buffer, which has no channel 1 to read.
    float expectedRight; // only with two host channels
};

class EngineBuses : public ::testing::TestWithParam<BusCase> {};

TEST_P (EngineBuses, map_the_host_channels_to_the_graph_and_back)
{
    const auto& c = GetParam();
    EngineHarness h;
    h.engine->prepare (48000.0, 64);
    h.engine->rebuildElemRuntime (passThrough, false);

    juce::AudioBuffer<float> block (c.hostChannels, 64);
    block.clear();
    for (int i = 0; i < 64; ++i)
    {
        block.setSample (0, i, c.left);
        if (c.hostChannels > 1)
            block.setSample (1, i, c.right);
    }
    juce::MidiBuffer midi;
    h.engine->process (block, midi, nullptr, c.channels);

    EXPECT_FLOAT_EQ (block.getSample (0, 40), c.expectedLeft);
    if (c.hostChannels > 1)
    {
        EXPECT_FLOAT_EQ (block.getSample (1, 40), c.expectedRight);
    }
}

// 1/√2: a mono input reaches each graph channel 3 dB down.
constexpr float minus3dB = 0.70710677f;

// With one input channel the host's right channel, 0.9, is never read; with none, the graph hears
// silence; the lambda names each case after its `name`.
INSTANTIATE_TEST_SUITE_P (Layouts, EngineBuses, ::testing::Values (
    BusCase { "stereo", { 2, 2 }, 2, 0.5f, 0.25f, 0.5f, 0.25f },
    BusCase { "mono_in_stereo_out", { 1, 2 }, 2, 0.5f, 0.9f, 0.5f * minus3dB, 0.5f * minus3dB },
    BusCase { "mono_in_mono_out", { 1, 1 }, 1, 0.5f, 0.0f, 0.5f * minus3dB, 0.0f },
    BusCase { "no_input", { 0, 2 }, 2, 0.5f, 0.25f, 0.0f, 0.0f }),
    [] (const auto& test) { return std::string (test.param.name); });

TEST (EngineMonoOutput, receives_the_average_of_both_graph_channels)
{
    EngineHarness h;
    h.engine->prepare (48000.0, 64);
    h.engine->rebuildElemRuntime (R"([[0,1,"root"],[3,1,"channel",0],[0,2,"root"],[3,1,"fadeInMs",0],[3,2,"fadeInMs",0],[3,2,"channel",1],
        [0,10,"const"],[3,10,"value",0.2],[0,11,"const"],[3,11,"value",0.6],[2,1,10,0],[2,2,11,0],[4,[1,2]],[5]])", false);
    juce::AudioBuffer<float> block (1, 64);
    block.clear();
    juce::MidiBuffer midi;
    h.engine->process (block, midi, nullptr, { 1, 1 });
    // (0.2 + 0.6) / 2 = 0.4.
    EXPECT_FLOAT_EQ (block.getSample (0, 10), 0.4f);
}

TEST_F (EngineAudio, the_plugin_emits_no_midi)
{
    prepareWith (midiSineGraph());
    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::noteOn (1, 60, static_cast<juce::uint8> (90)), 3);
    juce::AudioBuffer<float> block (2, 64);
    h.engine->process (block, midi, nullptr, { 2, 2 });
    // Incoming MIDI is taken out of the buffer, so the host gets nothing back.
    EXPECT_TRUE (midi.isEmpty());
}

} // namespace
} // namespace revura::test
