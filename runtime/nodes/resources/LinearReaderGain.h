#pragma once

#include <algorithm>
#include <cmath>

namespace elem::nodes
{

/**
    The gain of one reader of "mc.sample" or of the sample sequences: single precision, stepped
    linearly by a fixed amount per frame the reader reads and clamped to [0, 1]. The step's sign is fixed when the target is set
    (down when the gain lies above it). Within 1e-6 of the target it counts as settled: it reads
    as the target and stops moving.

    Audio thread only (inside the owner's readers).
*/
class LinearReaderGain
{
public:
    /** A fade over `fadeFrames` frames (not necessarily whole). */
    explicit LinearReaderGain(double fadeFrames) : fadeStep(static_cast<float>(1.0 / fadeFrames)) {}

    void fadeTo(float newTarget) noexcept
    {
        target = newTarget;
        step = gain > target ? -fadeStep : fadeStep;
    }

    /** Both gain and target to 0 at once. */
    void silence() noexcept { gain = target = 0.0f; }

    float current() const noexcept { return settled() ? target : gain; }

    /** True once the reader contributes nothing until its next fade. */
    bool silent() const noexcept { return target == 0.0f && settled(); }

    /** One frame read: one step towards the target. */
    void advance() noexcept
    {
        if (! settled())
            gain = std::clamp(gain + step, 0.0f, 1.0f);
    }

private:
    bool settled() const noexcept { return std::abs(gain - target) <= 1e-6f; }

    float fadeStep;
    float step = 0.0f;
    float gain = 0.0f;
    float target = 0.0f;
};

} // namespace elem::nodes
