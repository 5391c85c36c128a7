#pragma once

#include "SamplePlayback.h"

#include <array>
#include <limits>

namespace elem::nodes
{

/**
    The two buffer readers behind "sample", used in turn, frame by frame. A rising edge of the
    gate sets the current reader's target to 0 and restarts the other one at the start offset
    with target 1, from whatever gain it still has; in "gate" and "loop" modes a falling edge
    sets the current reader's target to 0. A reader's gain is a single-precision one-pole
    smoother (10 ms) that snaps to its target within FLT_EPSILON; the gain scales the frame
    read, then moves.

    A reader reads with linear interpolation (the last frame towards the first) and then moves
    on by the frame's rate. It outputs nothing and stands still while its gain and target are
    both 0, while its position is negative, and past the end of its range (the buffer's length
    less the stop offset, never past the buffer's end) unless it loops, when it goes back to
    the start offset. The offsets and the loop flag apply to both readers as they stand in each
    block. A position that is not a number, or a start offset beyond the buffer, reads no
    frame and outputs NaN.

    Audio thread only (the owner's process), except construction.
*/
class SmoothedSampleReaders
{
public:
    explicit SmoothedSampleReaders(double sampleRate)
        : coefficient(static_cast<float>(1.0 - std::exp(-1.0 / (timeConstantSeconds * sampleRate))))
    {
    }

    /** Fresh readers: silent until the next rising edge (a new buffer). */
    void silence() noexcept { readers = {}; }

    /** Sets both targets to 0. */
    void release() noexcept
    {
        for (auto& reader : readers)
            reader.target = 0.0f;
    }

    /** Writes n frames to out from channel 0 of the buffer, following the gate and reading
        rate[i] (1 when rate is null) for frame i. */
    void render(AudioBufferResource const& buffer, SamplePlayback::Offsets offsets, SamplePlayback::Mode mode, float const* gate,
                float const* rate, float* out, std::size_t n) noexcept
    {
        auto const length = buffer.numFrames();
        Range const range {
            static_cast<double>(offsets.start),
            static_cast<double>(offsets.stop > length ? length : length - offsets.stop),
            mode == SamplePlayback::Mode::Loop && offsets.stop <= length,
        };
        float const* samples = buffer.channel(0);
        for (std::size_t i = 0; i < n; ++i)
        {
            auto const edge = edges(gate[i]);
            if (edge == TriggerEdges::Edge::Rising)
            {
                readers[current].target = 0.0f;
                current = 1 - current;
                readers[current].target = 1.0f;
                readers[current].position = range.start;
            }
            else if (edge == TriggerEdges::Edge::Falling && mode != SamplePlayback::Mode::Trigger)
                readers[current].target = 0.0f;

            auto const step = rate != nullptr ? static_cast<double>(rate[i]) : 1.0;
            auto const first = tick(readers[0], samples, length, range, step);
            out[i] = first + tick(readers[1], samples, length, range, step);
        }
    }

private:
    static constexpr double timeConstantSeconds = 0.01;

    struct Reader
    {
        float gain = 0.0f;
        float target = 0.0f;
        double position = 0.0;
    };

    struct Range
    {
        double start;
        double end;
        bool loops;
    };

    float tick(Reader& reader, float const* samples, std::size_t length, Range const& range, double rate) const noexcept
    {
        if (reader.position < 0.0 || (reader.gain == 0.0f && reader.target == 0.0f))
            return 0.0f;
        if (reader.position >= range.end)
        {
            if (! range.loops)
                return 0.0f;
            reader.position = range.start;
        }
        auto const y = reader.gain * frameAt(samples, length, reader.position);
        if (std::abs(reader.target - reader.gain) <= std::numeric_limits<float>::epsilon())
            reader.gain = reader.target;
        else
            reader.gain = reader.gain + coefficient * (reader.target - reader.gain);
        reader.gain = std::clamp(reader.gain, 0.0f, 1.0f);
        reader.position += rate;
        return y;
    }

    /** The buffer at a position >= 0, interpolated towards the next frame (the first after the
        last); NaN where that would read outside the buffer. */
    static float frameAt(float const* samples, std::size_t length, double position) noexcept
    {
        if (! (position < static_cast<double>(2 * length)))
            return std::numeric_limits<float>::quiet_NaN();
        auto i = static_cast<std::size_t>(position); // position >= 0: truncation is floor
        auto const fraction = static_cast<float>(position - static_cast<double>(i));
        auto j = i + 1;
        if (i >= length)
            i -= length;
        if (j >= length)
            j -= length;
        if (j >= length)
            return std::numeric_limits<float>::quiet_NaN();
        return samples[i] + fraction * (samples[j] - samples[i]);
    }

    float coefficient;
    std::array<Reader, 2> readers {};
    std::size_t current = 1;
    TriggerEdges edges;
};

} // namespace elem::nodes
