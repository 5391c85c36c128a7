#pragma once

#include "LinearReaderGain.h"
#include "SamplePlayback.h"

#include <array>

namespace elem::nodes
{

/**
    The two buffer readers behind "mc.sample", used in turn. The block is cut at every rising
    edge of the gate, and in "gate" and "loop" modes at every falling edge: each piece is read
    by both readers, then the edge takes effect. A rising edge fades the current reader out and
    restarts the other one at the start offset, fading in from whatever gain it still has;
    that reader keeps the offsets and the loop flag of the block it started in. A falling edge
    fades the current reader out. Gains fade linearly (4 ms).

    Within a piece a reader reads frame j at position + j x rate, and moves on by the piece's
    length x rate once after it, so positions are exact products rather than running sums.
    Past the end of its range (the buffer's length less the stop offset) a reader skips the
    frame, its gain frozen, unless it loops, when the position wraps back into [start, end).
    It reads with linear interpolation, holding the last frame; positions in (-1, 0) extend
    the first two frames' line, and positions at or below -1 (or beyond the buffer) read 0.

    Audio thread only (the owner's process), except construction.
*/
class SegmentedSampleReaders
{
public:
    explicit SegmentedSampleReaders(double sampleRate)
        : readers {Reader {LinearReaderGain(fadeSeconds * sampleRate, 1e-6f)}, Reader {LinearReaderGain(fadeSeconds * sampleRate, 1e-6f)}}
    {
    }

    /** Both readers silent at once, until the next rising edge (a new buffer). */
    void silence() noexcept
    {
        for (auto& reader : readers)
        {
            reader.gain.silence();
            reader.position = 0.0;
        }
    }

    /** Fades both readers out. */
    void release() noexcept
    {
        for (auto& reader : readers)
            reader.gain.fadeTo(0.0f);
    }

    /** Adds n frames to out[0..channels) (channel c from buffer channel c), following the gate. */
    void render(AudioBufferResource const& buffer, SamplePlayback::Offsets offsets, SamplePlayback::Mode mode, float const* gate,
                double rate, float* const* out, std::size_t channels, std::size_t n) noexcept
    {
        std::size_t pieceStart = 0;
        for (std::size_t i = 0; i < n; ++i)
        {
            auto const edge = edges(gate[i]);
            bool const rises = edge == TriggerEdges::Edge::Rising;
            if (! rises && ! (edge == TriggerEdges::Edge::Falling && mode != SamplePlayback::Mode::Trigger))
                continue;
            renderPiece(buffer, rate, out, channels, pieceStart, i - pieceStart);
            pieceStart = i;
            readers[current].gain.fadeTo(0.0f);
            if (! rises)
                continue;
            current = 1 - current;
            auto& started = readers[current];
            started.position = started.start = static_cast<double>(offsets.start);
            started.stop = static_cast<double>(offsets.stop);
            started.loops = mode == SamplePlayback::Mode::Loop;
            started.gain.fadeTo(1.0f);
        }
        renderPiece(buffer, rate, out, channels, pieceStart, n - pieceStart);
    }

private:
    static constexpr double fadeSeconds = 0.004;

    struct Reader
    {
        LinearReaderGain gain;
        double position = 0.0;
        double start = 0.0;
        double stop = 0.0;
        bool loops = false;
    };

    void renderPiece(AudioBufferResource const& buffer, double rate, float* const* out, std::size_t channels, std::size_t from,
                     std::size_t count) noexcept
    {
        if (count == 0)
            return;
        auto const length = buffer.numFrames();
        for (auto& reader : readers)
        {
            auto const end = static_cast<double>(length) - reader.stop;
            if (! reader.gain.silent())
            {
                auto gain = reader.gain;
                for (std::size_t c = 0; c < channels; ++c)
                {
                    gain = reader.gain;
                    float const* samples = buffer.channel(c);
                    float* destination = out[c] + from;
                    for (std::size_t j = 0; j < count; ++j)
                    {
                        auto p = reader.position + static_cast<double>(j) * rate;
                        if (p >= end)
                        {
                            if (! reader.loops)
                                continue;
                            p = wrapped(reader, p, end);
                        }
                        destination[j] += gain.apply(interpolated(samples, length, p));
                    }
                }
                reader.gain = gain;
            }
            reader.position += static_cast<double>(count) * rate;
            if (reader.loops && reader.position >= end)
                reader.position = wrapped(reader, reader.position, end);
        }
    }

    static double wrapped(Reader const& reader, double p, double end) noexcept
    {
        return reader.start + std::fmod(p - reader.start, end - reader.start);
    }

    /** The buffer at position p; 0 where p lies at or below -1 or at or past the end (or is NaN). */
    static float interpolated(float const* samples, std::size_t length, double p) noexcept
    {
        if (! (p > -1.0 && p < static_cast<double>(length)))
            return 0.0f;
        auto const i = p < 0.0 ? std::size_t {0} : static_cast<std::size_t>(p);
        if (i + 1 >= length)
            return samples[i];
        return samples[i] + static_cast<float>(p - static_cast<double>(i)) * (samples[i + 1] - samples[i]);
    }

    std::array<Reader, 2> readers;
    std::size_t current = 1;
    TriggerEdges edges;
};

} // namespace elem::nodes
