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

    Threads: constructed (and every buffer sized) on the message thread; afterwards used by one
    audio thread, without allocating.
*/
class SlowedStream
{
public:
    /** Output frames made per pull of the stream, at most. */
    static constexpr std::size_t blockFrames = 256;

    /** speed: stream frames per output frame, in (0, 1]. */
    SlowedStream(std::size_t numChannels, double speed)
        : channels(std::max<std::size_t>(numChannels, 1)),
          rate(speed),
          interpolator((SincInterpolator::prepare(), speed)),
          reach(static_cast<std::int64_t>(std::ceil(interpolator.reach())))
    {
        auto const pulled = static_cast<std::size_t>(std::ceil(static_cast<double>(blockFrames) * rate)) + 2 * static_cast<std::size_t>(reach) + 4;
        mask = std::bit_ceil(2 * pulled) - 1;
        ring.assign(channels, std::vector<float>(mask + 1, 0.0f));
        chunk.assign(channels, std::vector<float>(pulled, 0.0f));
        for (auto& channel : chunk)
            chunkPointers.push_back(channel.data());
        sums.assign(channels, 0.0f);
    }

    /** The most bytes a SlowedStream of numChannels takes, at any speed. */
    static std::size_t bytesFor(std::size_t numChannels) noexcept
    {
        auto const pulled = blockFrames + 2 * static_cast<std::size_t>(SincInterpolator::crossings) + 6;
        return std::max<std::size_t>(numChannels, 1) * ((std::bit_ceil(2 * pulled) + pulled + 1) * sizeof(float) + 3 * 64 + 24) + 192;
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
                std::fill(sums.begin(), sums.end(), 0.0f);
                interpolator.forEachTap(position, 0, end - 1, [this](std::int64_t k, float weight) {
                    auto const at = static_cast<std::size_t>(k) & mask;
                    for (std::size_t c = 0; c < channels; ++c)
                        sums[c] += weight * ring[c][at];
                });
                for (std::size_t c = 0; c < channels; ++c)
                    out[c][done + i] = sums[c];
            }
            done += frames;
        }
    }

private:
    std::size_t const channels;
    double const rate;
    SincInterpolator const interpolator;
    std::int64_t const reach;
    std::size_t mask = 0;
    std::vector<std::vector<float>> ring; // per channel, indexed by stream frame
    std::vector<std::vector<float>> chunk;
    std::vector<float*> chunkPointers;
    std::vector<float> sums;
    double position = 0.0; // in stream frames
    std::int64_t end = 0;  // stream frames pulled so far
};

} // namespace elem
