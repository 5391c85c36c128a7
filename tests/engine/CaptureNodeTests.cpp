// The capture node: what a gate records, the files its writer thread makes (read back from a
// temporary folder), the cut to beat lengths and the page event; its thread pool.
#include "AudioFileSupport.h"
#include "NodeTestSupport.h"

#include "engine/ThreadPool.h"
#include "engine/nodes/CaptureNode.h"

#include <gtest/gtest.h>

#include <cmath>

namespace revura::test
{
namespace
{
// Nodes are built and files read back at this rate, so one second is 44,100 frames and a beat at
// 120 bpm is 22,050 frames.
constexpr double rate = 44100.0;
constexpr std::size_t block = 512;

/** A capture node whose files are numbered in a temporary folder, fed block by block. */
struct CaptureRig
{
    // With files, the provider hands out take1.wav, take2.wav and so on in the temporary folder
    // and bumps `files` each time, so `files` counts the paths the node asked for; without them it
    // passes an empty provider.
    explicit CaptureRig (int audioChannels, bool withFiles = true)
        : node (1, rate, static_cast<int> (block), withFiles ? CaptureFileProvider ([this] { return temp.path ("take" + std::to_string (++files) + ".wav"); })
                                                             : CaptureFileProvider())
    {
        // The inputs are the gate, then the tempo, then the audio channels, which is why the child
        // count is two more than the audio channels; audioChannels() reads the count back from
        // this property.
        node.setProperty ("_internal:numChildren", elem::js::Value (audioChannels + 2));
        node.setProperty ("name", elem::js::Value ("looper"));
    }

    /** One block with the gate given per sample and audio channel c at frame i = signal(c, position + i). */
    std::vector<std::vector<float>> feed (const std::vector<float>& gate, double bpm = 120.0)
    {
        // Input 0 is the gate and input 1 the tempo in bpm, held at one value over the block.
        std::vector<std::vector<float>> inputs { gate, std::vector<float> (gate.size(), static_cast<float> (bpm)) };
        for (int c = 0; c < audioChannels(); ++c)
        {
            inputs.emplace_back (gate.size());
            for (std::size_t i = 0; i < gate.size(); ++i)
                inputs.back()[i] = signal (c, position + i);
        }
        // The signal is indexed by absolute frame, so advancing `position` makes the next block
        // carry on where this one stopped.
        position += gate.size();
        // Draining the node's events into the log after every block is what lets waitForEvent and
        // the checks of an empty log see what the node reported.
        auto outputs = runBlock (node, inputs, static_cast<std::size_t> (audioChannels()), gate.size());
        node.processEvents (log.handler);
        return outputs;
    }

    /** Feeds whole blocks of a constant gate for the given number of frames. */
    void hold (float gate, std::size_t frames)
    {
        // The last block may be short: 132,300 frames are fed as 258 blocks of 512 and one of 204.
        for (std::size_t done = 0; done < frames; done += block)
            feed (std::vector<float> (std::min (block, frames - done), gate));
    }

    // The returned reference points into the log, so it stays valid only while the log is left as
    // it is.
    const elem::js::Object& waitForEvent()
    {
        EXPECT_TRUE (pumpUntil (node, log, [this] { return ! log.events.empty(); }));
        return log.events.front().second.getObject();
    }

    // Read from the property instead of stored, so the count follows any later setProperty on the
    // node.
    int audioChannels() const { return static_cast<int> (node.getProperties().at ("_internal:numChildren").getNumber()) - 2; }

    // Channel c has amplitude 0.1 × (c + 1), so channel 1 is always twice channel 0, and every
    // frame differs, which lets a test tell which input frame a written sample came from.
    static float signal (int channel, std::size_t frame)
    {
        return static_cast<float> ((channel + 1) * 0.1 * std::sin (0.01 * static_cast<double> (frame)));
    }

    // Declared before `node` so it outlives it: members are destroyed in reverse order, and a node
    // still writing a take on destruction has its folder.
    TempFolder temp;
    int files = 0;
    std::size_t position = 0;
    EventLog log;
    CaptureNode<float> node;
};

// The gate is 1 on [from, to) and 0 elsewhere; gateOn(0, 0) is a block with the gate closed
// throughout.
std::vector<float> gateOn (std::size_t from, std::size_t to, std::size_t length = block)
{
    std::vector<float> gate (length, 0.0f);
    std::fill (gate.begin() + static_cast<std::ptrdiff_t> (from), gate.begin() + static_cast<std::ptrdiff_t> (to), 1.0f);
    return gate;
}

TEST (CaptureNode, a_gate_within_one_block_takes_exactly_its_samples_and_the_page_hears_of_the_file)
{
    CaptureRig rig (2);
    rig.feed (gateOn (100, 300));

    const auto& event = rig.waitForEvent();
    EXPECT_EQ (rig.log.events.front().first, "revura.capture");
    EXPECT_EQ (event.at ("source").getString(), "looper");
    EXPECT_EQ (event.at ("filename").getString(), rig.temp.path ("take1.wav"));
    // 200 frames at 44.1 kHz: about 4.535 ms.
    EXPECT_DOUBLE_EQ (event.at ("durationMs").getNumber(), 200.0 / rate * 1000.0);

    const auto back = readWav (rig.temp.file ("take1.wav"));
    EXPECT_EQ (back.numChannels, 2);
    EXPECT_EQ (back.bitsPerSample, 16);
    EXPECT_EQ (back.sampleRate, rate);
    // The gate both rises and falls inside the block, so the take holds exactly frames 100 to 299.
    ASSERT_EQ (back.samples.getNumSamples(), 200);
    // Peak-normalised over both channels: the right channel (twice as loud) peaks at 1.
    float peak = 0.0f;
    // The peak of the louder channel over the gated span is the common divisor of both written
    // channels.
    for (std::size_t i = 100; i < 300; ++i)
        peak = std::max (peak, std::abs (CaptureRig::signal (1, i)));
    for (int i = 0; i < 200; i += 13)
    {
        EXPECT_NEAR (back.samples.getSample (0, i), CaptureRig::signal (0, 100 + static_cast<std::size_t> (i)) / peak, 1.0e-4f);
        EXPECT_NEAR (back.samples.getSample (1, i), CaptureRig::signal (1, 100 + static_cast<std::size_t> (i)) / peak, 1.0e-4f);
    }
    EXPECT_NEAR (back.samples.getMagnitude (1, 0, 200), 1.0f, 1.0e-4f);
}

// The gate rises at frame 500 of the first block, stays high for 20 whole blocks and falls after
// 10 frames of the next.
TEST (CaptureNode, a_gate_held_over_many_blocks_is_written_only_after_it_falls)
{
    CaptureRig rig (2);
    rig.feed (gateOn (500, 512));
    rig.hold (1.0f, 20 * block);
    EXPECT_TRUE (rig.log.events.empty());
    // No path has been asked for yet, so nothing is written while the gate stays high.
    EXPECT_EQ (rig.files, 0);

    rig.feed (gateOn (0, 10));
    const auto& event = rig.waitForEvent();
    // 12 + 20 × 512 + 10 = 10,262 frames.
    const auto frames = 12 + 20 * block + 10;
    EXPECT_DOUBLE_EQ (event.at ("durationMs").getNumber(), static_cast<double> (frames) / rate * 1000.0);
    EXPECT_EQ (readWav (rig.temp.file ("take1.wav")).samples.getNumSamples(), static_cast<int> (frames));
}

TEST (CaptureNode, a_stalled_message_thread_loses_the_oldest_audio_and_the_take_keeps_the_newest)
{
    // Three seconds recorded while the message thread does nothing: the ring (65,536 frames at
    // 44.1 kHz) overflows. The file then holds the newest audio, up to the gate's fall, and the
    // reported duration is the file's.
    CaptureRig rig (1);
    // Rounded down to whole blocks: 132,300 / 512 is 258, so 132,096 frames.
    const auto stalled = 3 * static_cast<std::size_t> (rate) / block * block;
    std::vector<float> gate (block, 1.0f), tempo (block, 120.0f), audio (block);
    for (std::size_t done = 0; done < stalled; done += block)
    {
        for (std::size_t i = 0; i < block; ++i)
            audio[i] = static_cast<float> (done + i + 1) / static_cast<float> (stalled);
        // No processEvents between blocks: nothing drains the ring while the whole take is
        // recorded.
        runBlock (rig.node, { gate, tempo, audio }, 1, block);
    }
    // The gate falls with silent audio, which ends the take.
    runBlock (rig.node, { std::vector<float> (block, 0.0f), tempo, std::vector<float> (block, 0.0f) }, 1, block);

    const auto& event = rig.waitForEvent();
    const auto back = readWav (rig.temp.file ("take1.wav"));
    const auto frames = back.samples.getNumSamples();
    EXPECT_DOUBLE_EQ (event.at ("durationMs").getNumber(), frames / rate * 1000.0);
    EXPECT_GT (frames, 60000);
    EXPECT_LE (frames, 65536);
    // Normalised to the newest (loudest) frame: the take ends with the last frame recorded and
    // runs without a gap back to its first.
    EXPECT_NEAR (back.samples.getSample (0, frames - 1), 1.0f, 1.0e-4f);
    // The frame k places before the end must read 1 − k × step, so matching at the start and the
    // middle shows the kept frames run unbroken.
    const auto step = 1.0f / static_cast<float> (stalled);
    EXPECT_NEAR (back.samples.getSample (0, 0), 1.0f - static_cast<float> (frames - 1) * step, 1.0e-4f);
    EXPECT_NEAR (back.samples.getSample (0, frames / 2), 1.0f - static_cast<float> (frames - 1 - frames / 2) * step, 1.0e-4f);
}

TEST (CaptureNode, takes_are_cut_to_the_longest_beat_length_that_fits)
{
    CaptureRig rig (2);
    // Beat lengths given out of order: the test expects the longest that fits to win whatever the
    // order.
    rig.node.setProperty ("quantizationBeats", elem::js::Value (elem::js::Array { 8.0, 4.0 }));
    // 132,300 frames at 22,050 per beat is 6 beats: 8 does not fit, 4 does, so 88,200 frames or
    // 2,000 ms remain.
    rig.hold (1.0f, 3 * 44100); // 6 beats at 120 bpm
    rig.hold (0.0f, block);
    EXPECT_DOUBLE_EQ (rig.waitForEvent().at ("durationMs").getNumber(), 2000.0);
    EXPECT_EQ (readWav (rig.temp.file ("take1.wav")).samples.getNumSamples(), 88200);
}

struct TrimCase
{
    std::size_t frames;
    double bpm;
    std::vector<double> beats;
    std::size_t expected;
};

TEST (TrimmedTakeLength, follows_the_beat_lengths_and_leaves_takes_whole_where_none_applies)
{
    // At 120 bpm a beat is 22,050 frames: 396,900 is 18 beats, cut to 16 or 352,800; a tempo of
    // zero or below, an empty list, a negative length or zero frames all leave the length as it
    // is.
    const std::vector<TrimCase> cases {
        { 396900, 120.0, { 4.0, 8.0, 16.0 }, 352800 }, // 9 s = 18 beats -> 16 beats
        { 132300, 120.0, { 4.0, 8.0 }, 88200 },        // 6 beats -> 4
        { 44100, 120.0, { 4.0, 8.0 }, 44100 },         // 2 beats: nothing fits
        { 132300, 120.0, { 4.0, -8.0 }, 132300 },      // a negative length leaves it whole
        { 132300, 120.0, {}, 132300 },
        { 132300, 0.0, { 4.0 }, 132300 },
        { 132300, -60.0, { 4.0 }, 132300 },
        { 0, 120.0, { 4.0 }, 0 },
        { 88200, 120.0, { 4.0 }, 88200 },              // exactly 4 beats
    };
    for (const auto& c : cases)
        EXPECT_EQ (trimmedTakeLength (c.frames, c.bpm, rate, c.beats), c.expected) << c.frames << " frames at " << c.bpm;
}

TEST (CaptureNode, a_one_channel_take_is_written_on_both_sides_and_a_wider_take_keeps_its_first_two)
{
    // One channel must be duplicated into a stereo file; three must be cut to the first two.
    for (const auto channels : { 1, 3 })
    {
        CaptureRig rig (channels);
        rig.feed (gateOn (0, 400));
        rig.waitForEvent();
        const auto back = readWav (rig.temp.file ("take1.wav"));
        ASSERT_EQ (back.numChannels, 2) << channels;
        ASSERT_EQ (back.samples.getNumSamples(), 400);
        // Over frames 0 to 399 the sine peaks near 1.57 rad, frame 157, so this is the mono take's
        // divisor; the three-channel pass does not use it.
        const auto peak = channels == 1 ? 0.1f * static_cast<float> (std::abs (std::sin (157 * 0.01))) : 0.0f;
        for (int i = 0; i < 400; i += 17)
        {
            if (channels == 1)
            {
                EXPECT_EQ (back.samples.getSample (0, i), back.samples.getSample (1, i));
                EXPECT_NEAR (back.samples.getSample (0, i), CaptureRig::signal (0, static_cast<std::size_t> (i)) / peak, 1.0e-3f);
            }
            else
            {
                // The 2:1 ratio of the first two inputs survives in the file.
                EXPECT_NEAR (back.samples.getSample (1, i), 2.0f * back.samples.getSample (0, i), 1.0e-3f);
            }
        }
        // With three channels the left peaks at 0.5: the right, at twice its level, reaches 1, so
        // the dropped third channel, louder still at 0.3 amplitude, plays no part in the
        // normalisation.
        EXPECT_NEAR (back.samples.getMagnitude (0, 0, 400), channels == 1 ? 1.0f : 0.5f, 1.0e-3f);
    }
}

// An all-zero take has a peak of zero, and the file must still come out as zeros.
TEST (CaptureNode, a_silent_take_is_written_as_silence)
{
    CaptureRig rig (2);
    std::vector<std::vector<float>> inputs { gateOn (0, 256), std::vector<float> (block, 120.0f), std::vector<float> (block, 0.0f),
                                             std::vector<float> (block, 0.0f) };
    runBlock (rig.node, inputs, 2, block);
    rig.waitForEvent();
    const auto back = readWav (rig.temp.file ("take1.wav"));
    ASSERT_EQ (back.samples.getNumSamples(), 256);
    EXPECT_EQ (back.samples.getMagnitude (0, 256), 0.0f);
}

TEST (CaptureNode, outputs_are_the_audio_inputs_in_every_state)
{
    CaptureRig rig (2);
    // Gate closed throughout, open throughout, and open for frames 10 to 19: the outputs must not
    // depend on the gate.
    for (const auto& gate : { gateOn (0, 0), gateOn (0, 512), gateOn (10, 20) })
    {
        const auto start = rig.position;
        const auto outputs = rig.feed (gate);
        for (std::size_t i = 0; i < block; i += 31)
        {
            EXPECT_EQ (outputs[0][i], CaptureRig::signal (0, start + i));
            EXPECT_EQ (outputs[1][i], CaptureRig::signal (1, start + i));
        }
    }

    // More outputs than audio inputs: the rest is silent; two inputs or fewer: all silent.
    const std::vector<float> ones (block, 1.0f);
    // Three inputs give one audio channel for two outputs, so output 1 must be silent; with only
    // gate and tempo there is no audio at all.
    EXPECT_EQ (runBlock (rig.node, { ones, ones, ones }, 2, block)[1], std::vector<float> (block, 0.0f));
    EXPECT_EQ (runBlock (rig.node, { ones, ones }, 1, block)[0], std::vector<float> (block, 0.0f));
}

TEST (CaptureNode, without_a_file_provider_takes_are_dropped)
{
    // The rig numbers its files only when given them, so here the node has no way to get a path.
    CaptureRig rig (2, false);
    rig.feed (gateOn (0, 300));
    // A closed block after the open one ends the 300-frame take, which must still leave no event
    // and no file.
    rig.feed (gateOn (0, 0));
    EXPECT_TRUE (rig.log.events.empty());
    EXPECT_EQ (rig.temp.folder.getNumberOfChildFiles (juce::File::findFiles), 0);
}

TEST (CaptureNode, destroying_the_node_finishes_every_queued_take)
{
    TempFolder temp;
    {
        // The mutable counter in the lambda names the takes t1.wav to t5.wav in the order their
        // paths are asked for.
        CaptureNode<float> node (1, rate, static_cast<int> (block), [&temp, n = 0] () mutable { return temp.path ("t" + std::to_string (++n) + ".wav"); });
        node.setProperty ("_internal:numChildren", elem::js::Value (4));
        EventLog log;
        const std::vector<float> audio (block, 0.5f);
        // Five 200-frame takes, each opened and closed within its own block.
        for (int take = 0; take < 5; ++take)
        {
            runBlock (node, { gateOn (0, 200), std::vector<float> (block, 120.0f), audio, audio }, 2, block);
            node.processEvents (log.handler);
        }
    }
    // The node is gone by now, so every file must already be whole: its destruction waited for all
    // five queued writes.
    for (int take = 1; take <= 5; ++take)
        EXPECT_EQ (readWav (temp.file ("t" + std::to_string (take) + ".wav")).samples.getNumSamples(), 200) << take;
}

TEST (CaptureNode, property_kinds_are_checked)
{
    CaptureRig rig (2);
    // A wrong kind of value is refused with one code, a list holding a non-number with another,
    // while a quantizationBeats that is not a list is accepted.
    EXPECT_EQ (rig.node.setProperty ("_internal:numChildren", elem::js::Value ("four")), elem::ReturnCode::InvalidPropertyType);
    EXPECT_EQ (rig.node.setProperty ("quantizationBeats", elem::js::Value (elem::js::Array { 4.0, "eight" })), elem::ReturnCode::InvalidPropertyValue);
    EXPECT_EQ (rig.node.setProperty ("quantizationBeats", elem::js::Value ("not a list")), elem::ReturnCode::Ok);
    // More than the node can hold: the first 32 audio channels are recorded, nothing is overrun.
    EXPECT_EQ (rig.node.setProperty ("_internal:numChildren", elem::js::Value (40)), elem::ReturnCode::Ok);
    // 40 inputs: the gate, a tempo of 0.25 and 38 audio channels, of which only the first 32 are
    // recorded.
    std::vector<std::vector<float>> inputs (40, std::vector<float> (block, 0.25f));
    inputs[0] = gateOn (0, 100);
    runBlock (rig.node, inputs, 38, block);
    rig.waitForEvent();
    EXPECT_EQ (readWav (rig.temp.file ("take1.wav")).samples.getNumSamples(), 100);
}

//==============================================================================
TEST (ThreadPool, runs_jobs_in_order_and_stop_finishes_the_queue_with_the_stop_token_set)
{
    std::vector<int> order;
    int sawStop = 0;
    {
        // One worker, so the jobs must run strictly one after another in the order posted.
        ThreadPool pool (1);
        // Holds the worker until stop() begins, so every later job runs during the stop.
        pool.post ([] (ThreadPool::StopToken token) {
            while (! token.stopRequested())
                std::this_thread::yield();
        });
        for (int i = 0; i < 5; ++i)
            pool.post ([&, i] (ThreadPool::StopToken token) {
                order.push_back (i);
                sawStop += token.stopRequested() ? 1 : 0;
            });
        // The five jobs are still queued behind the spinning one when stop begins, so each sees
        // the token set: sawStop reaches 5.
        pool.stop();
        pool.post ([&] (ThreadPool::StopToken) { order.push_back (99); }); // ignored once stopped
    }
    // By the time the pool is destroyed the whole queue has run, and the job posted after stop
    // never did.
    EXPECT_EQ (order, (std::vector<int> { 0, 1, 2, 3, 4 }));
    EXPECT_EQ (sawStop, 5);
}

} // namespace
} // namespace revura::test
