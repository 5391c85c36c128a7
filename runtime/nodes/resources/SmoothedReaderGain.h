#pragma once

#include <cmath>

namespace elem::nodes
{

/**
    The gain of one "sample" reader: a single-precision one-pole smoother with a 10 ms time
    constant moving towards its target after every frame the reader reads. Within 1e-6 of the
    target it counts as settled: it reads as the target and stops moving.

    Audio thread only (inside the owner's readers).
*/
class SmoothedReaderGain
{
public:
    explicit SmoothedReaderGain(double sampleRate)
        : coefficient(static_cast<float>(1.0 - std::exp(-1.0 / (timeConstantSeconds * sampleRate))))
    {
    }

    void fadeTo(float newTarget) noexcept { target = newTarget; }

    /** Both gain and target to 0 at once. */
    void silence() noexcept { gain = target = 0.0f; }

    float current() const noexcept { return settled() ? target : gain; }

    /** True once the reader contributes nothing until its next fade. */
    bool silent() const noexcept { return target == 0.0f && settled(); }

    /** One frame read: moves towards the target. */
    void advance() noexcept
    {
        if (! settled())
            gain += coefficient * (target - gain);
    }

private:
    static constexpr double timeConstantSeconds = 0.01;

    bool settled() const noexcept { return std::abs(gain - target) <= 1e-6f; }

    float coefficient;
    float gain = 0.0f;
    float target = 0.0f;
};

} // namespace elem::nodes
