// The stretched sample-sequence node allocates and frees nothing on the audio thread, down to the
// C library (FFTW allocates with malloc): while the host's tempo changes every block, notes
// restart with primed stretchers, long fade-outs play on under dense notes, the host locates and
// stops, and the stretch crosses its range.
// In the live engine a tempo ramp adds nothing to the message thread's pump: no stretcher is
// made for a tempo.
#include "CAllocatorHook.h"
#include "EngineTestSupport.h"
#include "NodeTestSupport.h"

#include "engine/BeatClock.h"
#include "engine/nodes/StereoSampleSeqNode.h"
#include "engine/nodes/VoiceStretcher.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>

namespace revura::test
{
namespace
{
using Object = elem::js::Object;

TEST (StretchAllocation, the_hook_sees_c_allocations_on_this_thread)
{
    calls = 0;
    counting = true;
    // The compiler takes malloc and free for calls that touch none of our variables: it would drop
    // the pair or move the arming across them. The volatile pointer and the fences keep both.
    std::atomic_signal_fence (std::memory_order_seq_cst);
    void* volatile p = malloc (16);
    free (p);
    std::atomic_signal_fence (std::memory_order_seq_cst);
    counting = false;
    EXPECT_EQ (calls, 2);
}

/** A node at 48 kHz in blocks of 256 playing a sine sample at 100 bpm, with its inputs and
    outputs ready for process(). */
struct SineVoice
{
    SineVoice (double shift, elem::js::Array seq, double lengthBeats) : node (1, 48000.0, 256)
    {
        std::vector<float> sample (96000);
        for (std::size_t i = 0; i < sample.size(); ++i)
            sample[i] = static_cast<float> (0.5 * std::sin (static_cast<double> (i) * 0.05));
        const float* channels[] = { sample.data() };
        resources.add ("s", std::make_shared<elem::AudioBufferResource> (channels, 1, sample.size()));
        node.setProperty ("stretchInfo", elem::js::Value (Object { { "path", "s" }, { "sampleBpm", 100.0 }, { "shift", shift } }), resources);
        node.setProperty ("seqInfo", elem::js::Value (Object { { "seq", std::move (seq) }, { "sequenceLengthInBeats", lengthBeats } }), resources);
        ctx.inputData = inputs;
        ctx.numInputChannels = 3;
        ctx.outputData = outputs;
        ctx.numOutputChannels = 2;
        ctx.numSamples = 256;
    }

    /** One block at the host position and tempo given. */
    void run (double beats, double bpm, bool isPlaying)
    {
        std::fill (tempo.begin(), tempo.end(), static_cast<float> (bpm));
        std::fill (position.begin(), position.end(), static_cast<float> (beats));
        std::fill (playing.begin(), playing.end(), isPlaying ? 1.0f : 0.0f);
        node.process (ctx);
    }

    StereoSampleSeqNode<float> node;
    elem::SharedResourceMap resources;
    std::vector<float> position = std::vector<float> (256), tempo = std::vector<float> (256), playing = std::vector<float> (256, 1.0f);
    std::vector<float> left = std::vector<float> (256), right = std::vector<float> (256);
    const float* inputs[3] { position.data(), tempo.data(), playing.data() };
    float* outputs[2] { left.data(), right.data() };
    elem::BlockContext<float> ctx;
};

elem::js::Array noteEvents (const std::vector<std::pair<double, double>>& events)
{
    elem::js::Array seq;
    for (const auto& [time, value] : events)
        seq.push_back (Object { { "time", time }, { "value", value } });
    return seq;
}

TEST (StretchAllocation, tempo_ramps_restarts_locates_and_stops_allocate_nothing)
{
    for (const auto shift : { 0.0, 5.0, -7.0 })
    {
        SineVoice voice (shift, noteEvents ({ { 0.0, 1.0 }, { 0.3, 0.0 } }), 0.5);
        double beats = 0.0;
        calls = 0;
        counting = true;
        for (int b = 0; b < 1500; ++b)
        {
            // A ramp from 60 to 240 bpm and back, a locate and a stop on the way.
            const auto bpm = 150.0 + 90.0 * std::sin (b * 0.01);
            voice.run (beats, bpm, b < 1200 || b >= 1300);
            beats += b == 700 ? 3.37 : samplesToBeats (256.0, bpm, 48000.0);
        }
        counting = false;
        EXPECT_EQ (calls, 0) << shift;
    }
}

TEST (StretchAllocation, long_fade_outs_under_dense_notes_locates_and_stops_allocate_nothing)
{
    // 64 notes a beat, then one every half beat, each note's end and restart fading over 250 ms
    // (the fading note played on by a stretcher of its own), with locates and a stop.
    std::vector<std::pair<double, double>> dense;
    for (int i = 0; i < 64; ++i)
    {
        dense.emplace_back (i / 64.0, 1.0);
        dense.emplace_back ((i + 0.5) / 64.0, 0.0);
    }
    for (const auto shift : { 0.0, 5.0, -7.0 })
    {
        SineVoice voice (shift, noteEvents (dense), 1.0);
        voice.node.setProperty ("fadeOutMs", elem::js::Value (250.0), voice.resources);
        voice.node.setProperty ("fadeInMs", elem::js::Value (100.0), voice.resources);
        const auto sparse = elem::js::Value (Object { { "seq", noteEvents ({ { 0.0, 1.0 }, { 0.3, 0.0 } }) }, { "sequenceLengthInBeats", 0.5 } });
        double beats = 0.0;
        for (int b = 0; b < 400; ++b)
        {
            if (b == 200)
                voice.node.setProperty ("seqInfo", sparse, voice.resources); // on this thread, between the counted blocks
            calls = 0;
            counting = true;
            voice.run (beats, 120.0, b < 300 || b >= 330);
            counting = false;
            EXPECT_EQ (calls, 0) << shift << ", block " << b;
            beats += b % 90 == 89 ? 1.61 : samplesToBeats (256.0, 120.0, 48000.0);
        }
    }
}

TEST (StretchAllocation, a_stretcher_driven_across_its_whole_ratio_range_allocates_nothing)
{
    VoiceStretcher stretcher (44100.0);
    std::vector<float> left (512), right (512);
    double phase = 0.0;
    const auto source = [&phase] (float* l, float* r, std::size_t n) {
        for (std::size_t i = 0; i < n; ++i, phase += 0.03)
            l[i] = r[i] = static_cast<float> (std::sin (phase));
    };
    int silentBlocks = 0;
    calls = 0;
    counting = true;
    for (int b = 0; b < 600; ++b)
    {
        const auto ratio = std::pow (2.0, 6.0 * std::sin (b * 0.05)); // 1/64 to 64, held within the range
        if (b % 100 == 0)
            stretcher.restart (ratio);
        stretcher.setTimeRatio (ratio);
        stretcher.render (source, left.data(), right.data(), 512);
        silentBlocks += *std::max_element (left.begin(), left.end()) < 0.5f ? 1 : 0;
    }
    counting = false;
    EXPECT_EQ (calls, 0);
    EXPECT_EQ (silentBlocks, 0); // the tone plays on, whatever the ratio
}

TEST (StretchAllocation, a_tempo_ramp_in_the_live_engine_plays_on_without_allocating_in_the_callback_or_adding_to_the_pump)
{
    constexpr double rate = 48000.0;
    constexpr int block = 256;
    EngineHarness h;
    h.engine->prepare (rate, block);
    h.engine->rebuildElemRuntime ("[]", false);
    PlanarAudio tone (1, static_cast<std::size_t> (8 * rate));
    for (std::size_t i = 0; i < tone.numFrames; ++i)
        tone.samples[i] = static_cast<float> (0.5 * std::sin (2.0 * M_PI * 441.0 * static_cast<double> (i) / rate));
    h.engine->addAudioResource ("tone", std::move (tone));
    ASSERT_EQ (h.engine->applyInstructions (R"([[0,1,"root"],[3,1,"channel",0],[0,2,"root"],[3,1,"fadeInMs",0],[3,2,"fadeInMs",0],[3,2,"channel",1],
        [0,10,"revura::host_ppq"],[0,11,"revura::host_bpm"],[0,12,"revura::host_playback_state"],
        [0,20,"revura::sample_seq_stretch"],[3,20,"stretchInfo",{"path":"tone","sampleBpm":100,"shift":3}],
        [3,20,"seqInfo",{"seq":[{"time":0,"value":1}],"sequenceLengthInBeats":64}],
        [2,20,10,0],[2,20,11,0],[2,20,12,0],[2,1,20,0],[2,2,20,1],[4,[1,2]],[5]])"),
               0);

    FixedPlayHead playHead;
    juce::AudioPlayHead::PositionInfo info;
    info.setIsPlaying (true);
    juce::AudioBuffer<float> buffer (2, block);
    juce::MidiBuffer midi;
    std::vector<float> out;
    double beats = 0.0;
    int callbackAllocations = 0, steadyPump = 0, rampPump = 0; // the most a pump allocated
    for (int b = 0; b < static_cast<int> (4.0 * rate) / block; ++b)
    {
        // 1 s at 120 bpm, then a ramp to 160 over 2 s, then 1 s at 160.
        const auto seconds = b * block / rate;
        const auto bpm = std::clamp (120.0 + 20.0 * (seconds - 1.0), 120.0, 160.0);
        info.setBpm (bpm);
        info.setPpqPosition (beats);
        playHead.position = info;
        buffer.clear();
        calls = 0;
        counting = b >= 10;
        h.engine->process (buffer, midi, &playHead, { 2, 2 });
        counting = false;
        callbackAllocations += calls;
        calls = 0;
        counting = b >= 10;
        h.engine->pumpOutgoingEvents();
        counting = false;
        (seconds < 1.0 ? steadyPump : rampPump) = std::max (seconds < 1.0 ? steadyPump : rampPump, calls);
        out.insert (out.end(), buffer.getReadPointer (0), buffer.getReadPointer (0) + block);
        beats += block / rate * bpm / 60.0;
    }
    EXPECT_EQ (callbackAllocations, 0);
    // The pump sends its (empty) event document every time; a tempo change adds nothing to that.
    EXPECT_LE (rampPump, steadyPump);

    // Sound throughout once the start's 40 ms have passed: no 20 ms without it.
    int quietRun = 0, longestQuietRun = 0;
    for (std::size_t i = static_cast<std::size_t> (0.05 * rate); i + 240 <= out.size(); i += 240)
    {
        double sum = 0.0;
        for (std::size_t k = i; k < i + 240; ++k)
            sum += static_cast<double> (out[k]) * out[k];
        quietRun = std::sqrt (sum / 240.0) < 0.05 ? quietRun + 5 : 0;
        longestQuietRun = std::max (longestQuietRun, quietRun);
    }
    EXPECT_LT (longestQuietRun, 20) << "ms";
}

} // namespace
} // namespace revura::test
