#pragma once

#include <algorithm>
#include <cmath>

namespace elem::nodes
{

/**
    The gain of one reader of "mc.sample" or of the sample sequences: single precision, stepped
    linearly by a fixed amount per frame the reader reads and clamped to [0, 1]. The step's sign
    is fixed when the target is set (down when the gain lies above it). Within `tolerance` of
    the target it counts as settled: it reads as the target and stops moving (a tolerance of 0
    settles only on the target itself, which the clamp reaches).

    Audio thread only (inside the owner's readers).
*/
class LinearReaderGain
{
public:
    /** A fade over `fadeFrames` frames (not necessarily whole). */
    LinearReaderGain(double fadeFrames, float settleTolerance)
        : fadeStep(static_cast<float>(1.0 / fadeFrames)), tolerance(settleTolerance)
    {
    }

    void fadeTo(float newTarget) noexcept
    {
        target = newTarget;
        step = gain > target ? -fadeStep : fadeStep;
    }

    /** Both gain and target to 0 at once. */
    void silence() noexcept { gain = target = 0.0f; }

    /** True while the reader is meant to sound (fading in or on). */
    bool targetsOn() const noexcept { return target > 0.5f; }

    /** True once the reader contributes nothing until its next fade. */
    bool silent() const noexcept { return target == 0.0f && settled(); }

    /** One frame read: x at the current gain, then one step towards the target. */
    float apply(float x) noexcept
    {
        if (settled())
            return target * x;
        auto const y = x * gain;
        gain = std::clamp(gain + step, 0.0f, 1.0f);
        return y;
    }

private:
    bool settled() const noexcept { return tolerance == 0.0f ? gain == target : std::abs(gain - target) <= tolerance; }

    float fadeStep;
    float tolerance;
    float step = 0.0f;
    float gain = 0.0f;
    float target = 0.0f;
};

} // namespace elem::nodes
