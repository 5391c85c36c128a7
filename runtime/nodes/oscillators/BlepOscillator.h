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
    between 0 and 2 times its peak from the start of a cycle, as the reference does).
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
            // A non-finite rate holds the phase rather than poisoning it for good; above the
            // Nyquist frequency the steps would overlap and the triangle's integral run away.
            float const step = std::isfinite(rate[i]) ? std::clamp(rate[i] / sampleRate, -0.5f, 0.5f) : 0.0f;
            float y = 0.0f;
            if constexpr (shape == BlepShape::Saw)
            {
                y = 2.0f * phase - 1.0f - correction(phase, step);
            }
            else
            {
                float const shifted = phase + 0.5f; // rounded before the wrap, as in the reference
                float const halfway = shifted >= 1.0f ? shifted - 1.0f : shifted;
                y = (phase < 0.5f ? 1.0f : -1.0f) + correction(phase, step) - correction(halfway, step);
                if constexpr (shape == BlepShape::Triangle)
                {
                    integrated += 4.0f * step * y;
                    y = integrated;
                }
            }
            out[i] = y;
            phase += step;
            if (phase >= 1.0f || phase < 0.0f) // also negative rates and rates above the sample rate
                phase -= std::floor(phase);
        }
    }

private:
    /** The step residual at phase t for a phase increment dt. */
    static float correction(float t, float dt) noexcept
    {
        if (dt <= 0.0f)
            return 0.0f;
        if (t < dt)
        {
            t /= dt;
            return t + t - t * t - 1.0f;
        }
        if (t > 1.0f - dt)
        {
            t = (t - 1.0f) / dt;
            return t * t + t + t + 1.0f;
        }
        return 0.0f;
    }

    // Audio thread.
    float phase = 0.0f;
    float integrated = 0.0f;
};

} // namespace elem::nodes
