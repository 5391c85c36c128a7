// The stretched sample-sequence node allocates and frees nothing on the audio thread, down to the
// C library (Rubber Band allocates with malloc): while the host's tempo changes every block, notes
// restart with primed stretchers, the host locates and stops, and the stretch crosses its range.
#include "CAllocatorHook.h"
#include "NodeTestSupport.h"

#include "engine/BeatClock.h"
#include "engine/nodes/StereoSampleSeqNode.h"
#include "engine/nodes/VoiceStretcher.h"

#include <gtest/gtest.h>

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
    void* p = malloc (16);
    free (p);
    counting = false;
    EXPECT_EQ (calls, 2);
}

TEST (StretchAllocation, tempo_ramps_restarts_locates_and_stops_allocate_nothing)
{
    for (const auto shift : { 0.0, 5.0 })
    {
        StereoSampleSeqNode<float> node (1, 48000.0, 256);
        elem::SharedResourceMap resources;
        std::vector<float> sample (96000);
        for (std::size_t i = 0; i < sample.size(); ++i)
            sample[i] = static_cast<float> (0.5 * std::sin (static_cast<double> (i) * 0.05));
        const float* channels[] = { sample.data() };
        resources.add ("s", std::make_shared<elem::AudioBufferResource> (channels, 1, sample.size()));
        node.setProperty ("stretchInfo", elem::js::Value (Object { { "path", "s" }, { "sampleBpm", 100.0 }, { "shift", shift } }), resources);
        node.setProperty ("seqInfo",
                          elem::js::Value (Object { { "seq", elem::js::Array { Object { { "time", 0.0 }, { "value", 1.0 } }, Object { { "time", 0.3 }, { "value", 0.0 } } } },
                                                    { "sequenceLengthInBeats", 0.5 } }),
                          resources);

        std::vector<float> position (256), tempo (256), playing (256, 1.0f), left (256), right (256);
        const float* inputs[] = { position.data(), tempo.data(), playing.data() };
        float* outputs[] = { left.data(), right.data() };
        elem::BlockContext<float> ctx;
        ctx.inputData = inputs;
        ctx.numInputChannels = 3;
        ctx.outputData = outputs;
        ctx.numOutputChannels = 2;
        ctx.numSamples = 256;

        double beats = 0.0;
        calls = 0;
        counting = true;
        for (int b = 0; b < 1500; ++b)
        {
            // A ramp from 60 to 240 bpm and back, a locate and a stop on the way.
            const auto bpm = 150.0 + 90.0 * std::sin (b * 0.01);
            std::fill (tempo.begin(), tempo.end(), static_cast<float> (bpm));
            std::fill (position.begin(), position.end(), static_cast<float> (beats));
            std::fill (playing.begin(), playing.end(), b >= 1200 && b < 1300 ? 0.0f : 1.0f);
            node.process (ctx);
            beats += b == 700 ? 3.37 : samplesToBeats (256.0, bpm, 48000.0);
        }
        counting = false;
        EXPECT_EQ (calls, 0) << shift;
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
    calls = 0;
    counting = true;
    for (int b = 0; b < 600; ++b)
    {
        const auto ratio = std::pow (2.0, 6.0 * std::sin (b * 0.05)); // 1/64 to 64, held within the range
        if (b % 100 == 0)
            stretcher.restart (ratio);
        stretcher.setTimeRatio (ratio);
        stretcher.render (source, left.data(), right.data(), 512);
    }
    counting = false;
    EXPECT_EQ (calls, 0);
    EXPECT_EQ (stretcher.lostFrames(), 0u);
}

} // namespace
} // namespace revura::test
