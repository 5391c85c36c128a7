#pragma once

#include "elem/SincInterpolator.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace elem
{

/**
    Plays a multichannel stream slower than it is made (a speed below 1: a transposition down),
    band-limited (SincInterpolator), pulling the stream's frames as the reading needs them. The
    stream's frame 0 is the output's frame 0, and before it the stream is silent.

    Transposing down after a SpectralStretcher rather than before lets the stretcher tell apart
    partials as far apart as the source has them, not as close as transposing down makes them.

    Threads: constructed (and every buffer sized, for any speed) on the message thread; afterwards
    used by one audio thread, without allocating.
*/
class SlowedStream
{
public:
    /** Output frames made per pull of the stream, at most. */
    static constexpr std::size_t blockFrames = 256;

    /** speed: stream frames per output frame, in (0, 1] (others: 1). */
    SlowedStream(std::size_t numChannels, double speed = 1.0)
        : channels(std::max<std::size_t>(numChannels, 1))
    {
        SincInterpolator::prepare();
        ring.assign(channels, std::vector<float>(ringFrames, 0.0f));
        chunk.assign(channels, std::vector<float>(pulledFrames, 0.0f));
        for (auto& channel : chunk)
            chunkPointers.push_back(channel.data());
        sums.assign(channels, 0.0f);
        setSpeed(speed);
    }

    /** The bytes a SlowedStream of numChannels takes. */
    static std::size_t bytesFor(std::size_t numChannels) noexcept
    {
        return std::max<std::size_t>(numChannels, 1) * ((ringFrames + pulledFrames + 1) * sizeof(float) + 3 * 64 + 24) + 192;
    }

    /** Audio thread: reads at a new speed from a new stream (restart()). */
    void setSpeed(double speed) noexcept
    {
        rate = std::isfinite(speed) && speed > 0.0 && speed < 1.0 ? speed : 1.0;
        interpolator = SincInterpolator(rate);
        restart();
    }

    double speed() const noexcept { return rate; }

    /** Stream frames past an output frame's position that making it reads. */
    std::int64_t lookahead() const noexcept { return reach + 1; }

    /** Audio thread: forgets the stream; the next one starts at output frame 0. */
    void restart() noexcept
    {
        position = 0.0;
        end = 0;
    }

    /** Audio thread: n output frames into out[0..numChannels()); pull(channels, m) writes the
        stream's next m frames. */
    template <typename Pull>
    void render(Pull&& pull, float* const* out, std::size_t n) noexcept
    {
        for (std::size_t done = 0; done < n;)
        {
            auto const frames = std::min(n - done, blockFrames);
            auto const last = position + static_cast<double>(frames - 1) * rate;
            auto const wanted = static_cast<std::int64_t>(std::floor(last)) + reach + 1;
            if (end < wanted)
            {
                auto const count = static_cast<std::size_t>(wanted - end);
                pull(chunkPointers.data(), count);
                for (std::size_t c = 0; c < channels; ++c)
                    for (std::size_t i = 0; i < count; ++i)
                        ring[c][(static_cast<std::size_t>(end) + i) & mask] = chunk[c][i];
                end = wanted;
            }
            for (std::size_t i = 0; i < frames; ++i, position += rate)
            {
                interpolator.readRings(position, 0, end - 1, ring, mask, sums);
                for (std::size_t c = 0; c < channels; ++c)
                    out[c][done + i] = sums[c];
            }
            done += frames;
        }
    }

private:
    // Below a speed of 1 the kernel keeps the stream's whole band, so its reach is the same at
    // every speed.
    static constexpr std::int64_t reach = SincInterpolator::crossings;
    static constexpr std::size_t pulledFrames = blockFrames + 2 * reach + 4;
    static constexpr std::size_t ringFrames = std::bit_ceil(2 * pulledFrames);
    static constexpr std::size_t mask = ringFrames - 1;

    std::size_t const channels;
    double rate = 1.0;
    SincInterpolator interpolator;
    std::vector<std::vector<float>> ring; // per channel, indexed by stream frame
    std::vector<std::vector<float>> chunk;
    std::vector<float*> chunkPointers;
    std::vector<float> sums;
    double position = 0.0; // in stream frames
    std::int64_t end = 0;  // stream frames pulled so far
};

} // namespace elem
