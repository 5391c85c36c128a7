#pragma once

#include "NodeSupport.h"

namespace elem::nodes
{

/** The waveform of a "blepsaw", "blepsquare" or "bleptriangle" node. */
enum class BlepShape { Saw, Square, Triangle };

/**
    Band-limited oscillators at input 0 Hz: the naive waveform with polynomial band-limited
    steps (PolyBLEP) smoothing each discontinuity over one frame on either side. The saw rises
    from -1, the square starts high, and the triangle integrates the square (so it swings
    between 0 and 2 times its peak from the start of a cycle).

    The phase increment is rate / sr, unclamped, and the phase wraps by one cycle at most per
    frame and only upwards: above the sample rate the steps overlap, and a negative rate runs
    the phase (and the saw) down without bound. Pages keep their rates within 0..sr/2.
*/
template <BlepShape shape>
class BlepOscillator : public GraphNode<float>
{
public:
    using GraphNode<float>::GraphNode;

    void process(BlockContext<float> const& ctx) override
    {
        if (ctx.numInputChannels == 0)
            return;
        float const* rate = ctx.inputData[0];
        float* out = ctx.outputData[0];
        auto const sampleRate = static_cast<float>(getSampleRate());
        for (std::size_t i = 0; i < ctx.numSamples; ++i)
        {
            float const step = rate[i] / sampleRate;
            float y = 0.0f;
            if constexpr (shape == BlepShape::Saw)
            {
                y = (2.0f * phase - 1.0f) - correction(phase, step);
            }
            else
            {
                float const halfway = std::fmod(phase + 0.5f, 1.0f);
                y = ((phase < 0.5f ? 1.0f : -1.0f) + correction(phase, step)) - correction(halfway, step);
                if constexpr (shape == BlepShape::Triangle)
                {
                    integrated = integrated + (4.0f * step) * y;
                    y = integrated;
                }
            }
            out[i] = y;
            phase = phase + step;
            if (phase >= 1.0f)
                phase = phase - 1.0f;
        }
    }

private:
    /** The step residual at phase t for a phase increment dt. */
    static float correction(float t, float dt) noexcept
    {
        if (t < dt)
        {
            float const p = t / dt;
            return (2.0f - p) * p - 1.0f;
        }
        if (t > 1.0f - dt)
        {
            float const p = (t - 1.0f) / dt;
            return (p + 2.0f) * p + 1.0f;
        }
        return 0.0f;
    }

    // Audio thread.
    float phase = 0.0f;
    float integrated = 0.0f;
};

} // namespace elem::nodes
