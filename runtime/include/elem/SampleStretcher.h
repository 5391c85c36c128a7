#pragma once

#include "elem/SincInterpolator.h"
#include "elem/SlowedStream.h"
#include "elem/SpectralStretcher.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace elem
{

/**
    Time stretch and transposition of a multichannel stream, with a fixed latency of at least
    120 ms. Each block the owner asks how many source frames the block needs
    (sourceFramesFor), writes them into input(), and calls process, which delivers one block of
    output delayed by latency() frames.

    With stretch 1 and shift 0 the stream passes through a plain delay line of 120 ms; otherwise
    a SpectralStretcher stretches it by stretch x transposition, and the transposition reads
    (band-limited: SincInterpolator) the stream faster into the stretcher when it goes up, or the
    stretcher's output slower (SlowedStream) when it goes down, so that the stretcher always sees
    the partials at least as far apart as the source has them; the pitch moves and the duration
    follows the stretch alone. The stretcher reads ahead of the output by up to its frame and
    lead, so the latency covers that many input frames at the stretch it runs at: it grows past
    120 ms for stretches (times transpositions) above about 1, and for transpositions down (about
    350 ms an octave down, 1.8 s four octaves down).

    Threads: constructed (and every buffer sized) on the message thread; afterwards used by the
    audio thread alone, without allocating. Used by the sample sequences.
*/
class SampleStretcher
{
public:
    static constexpr double minimumLatencySeconds = 0.12;

    /** The stretches and transpositions sample sequences play (bytesFor covers them). */
    static constexpr double minimumStretch = 0.25;
    static constexpr double maximumShiftSemitones = 48.0;

    SampleStretcher(std::size_t numChannels, double sampleRate, int maxBlockSize, double timeStretch, double shiftSemitones)
        : channels(std::max<std::size_t>(numChannels, 1)),
          maxBlock(static_cast<std::size_t>(std::max(maxBlockSize, 1))),
          stretch(timeStretch),
          speed(std::max(1.0, std::pow(2.0, shiftSemitones / 12.0))),
          slowing(std::min(1.0, std::pow(2.0, shiftSemitones / 12.0))),
          maxSourceFrames(sourceFramesFor(maxBlock, timeStretch)),
          bypass(timeStretch == 1.0 && shiftSemitones == 0.0),
          latencyFrames(static_cast<std::size_t>(std::lround(minimumLatencySeconds * sampleRate))),
          interpolator((SincInterpolator::prepare(), speed)),
          interpolationReach(speed == 1.0 ? 0.0 : interpolator.reach() + 1.0)
    {
        source.assign(channels, std::vector<float>(maxSourceFrames, 0.0f));
        for (auto& channel : source)
            sourcePointers.push_back(channel.data());
        if (bypass)
        {
            queueCapacity = latencyFrames + maxBlock;
            queue.assign(channels, std::vector<float>(queueCapacity, 0.0f));
            queued = latencyFrames;
            writeIndex = latencyFrames;
            return;
        }

        sums.assign(channels, 0.0f);
        stretcher = std::make_unique<SpectralStretcher>(channels, sampleRate, stretcherLead);
        stretcher->setTimeRatio(stretch * speed * slowing);
        if (slowing < 1.0)
            slowed.emplace(channels, slowing);
        auto const sizes = sizesFor(sampleRate, maxBlock, stretch, speed, interpolationReach, slowing);
        latencyFrames = sizes.latency;
        pushedMask = sizes.pushed - 1;
        pushed.assign(channels, std::vector<float>(sizes.pushed, 0.0f));
        scratch.assign(channels, std::vector<float>(maxBlock, 0.0f));
        for (auto& channel : scratch)
            scratchPointers.push_back(channel.data());
        reset();
    }

    /** The heap one stretcher of `numChannels` takes at most, at any stretch and shift sample
        sequences play, worked out from the sizes the constructor gives its buffers
        (StretcherMemory tests hold it to that), so that its memory is budgeted before it is made. */
    static std::size_t bytesFor(std::size_t numChannels, double sampleRate, int maxBlockSize) noexcept
    {
        auto const block = static_cast<std::size_t>(std::max(maxBlockSize, 1));
        auto const numChannelsUsed = std::max<std::size_t>(numChannels, 1);
        // Stretching needs most with the least stretch and the highest or lowest transposition.
        auto const speed = std::pow(2.0, maximumShiftSemitones / 12.0);
        auto const pushedFrames = std::max(sizesFor(sampleRate, block, minimumStretch, speed, SincInterpolator(speed).reach() + 1.0, 1.0).pushed,
                                           sizesFor(sampleRate, block, minimumStretch, 1.0, 0.0, 1.0 / speed).pushed);
        // Per channel the source, the pushed ring and the scratch block (a plain delay, at
        // stretch 1 and no shift, holds less); the vectors' own arrays.
        auto const perChannel = (sourceFramesFor(block, minimumStretch) + pushedFrames + block) * sizeof(float) + 3 * allocationOverhead;
        return numChannelsUsed * perChannel + 8 * (16 * numChannelsUsed + allocationOverhead) + sizeof(SpectralStretcher)
               + SpectralStretcher::bytesFor(numChannelsUsed, sampleRate, stretcherLead) + SlowedStream::bytesFor(numChannelsUsed);
    }

    std::size_t numChannels() const noexcept { return channels; }
    std::size_t latency() const noexcept { return latencyFrames; }
    double stretchFactor() const noexcept { return stretch; }

    /** Frames that found the output queue empty or full, or the input not yet there, so far
        (none when the latency holds). */
    std::size_t lostFrames() const noexcept { return lost; }
    bool isBypassed() const noexcept { return bypass; }

    /** Audio thread: drops everything queued, so that a new start point of the source plays
        from silence after the latency. */
    void reset() noexcept
    {
        carried = 0.0;
        if (slowed)
            slowed->restart();
        if (bypass)
        {
            for (auto& channel : queue)
                std::fill(channel.begin(), channel.end(), 0.0f);
            readIndex = 0;
            writeIndex = latencyFrames;
            queued = latencyFrames;
            return;
        }
        stretcher->restart();
        pushedEnd = 0;
        readPosition = 0.0;
        silenceLeft = latencyFrames;
    }

    /** Audio thread: source frames for an output block of n frames (the fraction carries over). */
    std::size_t sourceFramesFor(std::size_t n) noexcept
    {
        if (bypass)
            return n;
        auto const wanted = static_cast<double>(n) / stretch + carried;
        auto const frames = std::min(static_cast<std::size_t>(wanted), maxSourceFrames);
        carried = wanted - static_cast<double>(frames);
        return frames;
    }

    /** Audio thread: the source channels to fill (silenced by the owner), maxSourceFrames long. */
    float* const* input() noexcept { return sourcePointers.data(); }

    /** Audio thread: takes sourceFrames of input() and writes n output frames to
        out[0..min(outChannels, numChannels())). */
    void process(std::size_t sourceFrames, float* const* out, std::size_t outChannels, std::size_t n) noexcept
    {
        outChannels = std::min(outChannels, channels);
        if (bypass)
        {
            push(sourcePointers.data(), sourceFrames);
            pop(out, outChannels, n);
            return;
        }
        for (std::size_t c = 0; c < channels; ++c)
            for (std::size_t i = 0; i < sourceFrames; ++i)
                pushed[c][(static_cast<std::size_t>(pushedEnd) + i) & pushedMask] = sourcePointers[c][i];
        pushedEnd += static_cast<std::int64_t>(sourceFrames);

        std::size_t done = 0;
        for (; done < n && silenceLeft > 0; ++done, --silenceLeft)
            for (std::size_t c = 0; c < outChannels; ++c)
                out[c][done] = 0.0f;
        auto const read = [this](float* const* to, std::size_t frames) { readTransposed(to, frames); };
        auto const pull = [this, &read](float* const* to, std::size_t frames) { stretcher->render(read, to, frames); };
        while (done < n)
        {
            auto const frames = std::min(n - done, maxBlock);
            if (slowed)
                slowed->render(pull, scratchPointers.data(), frames);
            else
                stretcher->render(read, scratchPointers.data(), frames);
            for (std::size_t c = 0; c < outChannels; ++c)
                std::copy_n(scratchPointers[c], frames, out[c] + done);
            done += frames;
        }
    }

private:
    /** The lead the SpectralStretcher keeps: the least it takes, as the input waits here. */
    static constexpr std::size_t stretcherLead = 1;

    /** A heap block's own share beyond what it holds, at most. */
    static constexpr std::size_t allocationOverhead = 64;

    static std::size_t sourceFramesFor(std::size_t maxBlock, double stretch) noexcept
    {
        return static_cast<std::size_t>(std::ceil(static_cast<double>(maxBlock) / stretch)) + 1;
    }

    struct Sizes
    {
        std::size_t latency; // frames
        std::size_t pushed;  // frames in the ring of pushed input, a power of two
    };

    static Sizes sizesFor(double sampleRate, std::size_t maxBlock, double stretch, double speed, double interpolationReach, double slowing) noexcept
    {
        auto const frame = SpectralStretcher::frameSizeFor(sampleRate);
        auto const lead = SpectralStretcher::leadFor(frame, stretcherLead);
        // At output frame o the stretcher works on frames centred up to a frame, a hop and a
        // block later, and reads up to its read-ahead past their scheduled input, at
        // `stretch x speed` output frames per input frame, and the interpolation reads up to its
        // reach of source frames past that, at `stretch` output frames per source frame.
        auto ahead = static_cast<double>(frame + frame / 4 + maxBlock)
                     + stretch * speed * static_cast<double>(SpectralStretcher::readAheadFor(frame, stretcherLead)) + stretch * interpolationReach;
        if (slowing < 1.0)
        {
            // Slowed after the stretcher, output frame o is its output at o x slowing, and each
            // pull runs up to a slowed block and the interpolation's reach ahead of that.
            auto const reachAfter = SincInterpolator(slowing).reach() + 1.0;
            auto const pull = std::max(static_cast<double>(maxBlock), static_cast<double>(SlowedStream::blockFrames) + 2.0 * reachAfter + 4.0);
            ahead = (static_cast<double>(frame + frame / 4) + pull + reachAfter) / slowing + static_cast<double>(std::max<std::size_t>(maxBlock, SlowedStream::blockFrames))
                    + stretch * static_cast<double>(SpectralStretcher::readAheadFor(frame, stretcherLead));
        }
        auto const latency = std::max(static_cast<std::size_t>(std::lround(minimumLatencySeconds * sampleRate)), static_cast<std::size_t>(std::ceil(ahead)));
        // The pushed frames wait here for the stretcher: a latency's worth, and what it keeps read.
        auto const held = static_cast<double>(latency + 2 * maxBlock) / stretch
                          + speed * (static_cast<double>(lead + 3 * frame) + 2.0 * interpolationReach);
        return {latency, std::bit_ceil(static_cast<std::size_t>(std::ceil(held)))};
    }

    /** The stretcher's next frames: the pushed stream read at the transposition's speed. */
    void readTransposed(float* const* to, std::size_t frames) noexcept
    {
        auto const oldest = pushedEnd - static_cast<std::int64_t>(pushedMask + 1);
        if (speed == 1.0)
        {
            // Untransposed: the pushed frames as they are.
            auto const from = static_cast<std::int64_t>(readPosition);
            auto const available = static_cast<std::size_t>(std::clamp<std::int64_t>(pushedEnd - from, 0, static_cast<std::int64_t>(frames)));
            for (std::size_t c = 0; c < channels; ++c)
            {
                for (std::size_t i = 0; i < available; ++i)
                    to[c][i] = pushed[c][(static_cast<std::size_t>(from) + i) & pushedMask];
                std::fill(to[c] + available, to[c] + frames, 0.0f);
            }
            lost += frames - available;
            readPosition += static_cast<double>(frames);
            return;
        }
        auto const reach = static_cast<std::int64_t>(std::ceil(interpolator.reach()));
        for (std::size_t i = 0; i < frames; ++i, readPosition += speed)
        {
            auto const whole = static_cast<std::int64_t>(std::floor(readPosition));
            if (whole + reach >= pushedEnd || whole - reach < oldest)
            {
                ++lost;
                for (std::size_t c = 0; c < channels; ++c)
                    to[c][i] = 0.0f;
                continue;
            }
            // Frames before the stream's start are silence.
            interpolator.readRings(readPosition, 0, pushedEnd - 1, pushed, pushedMask, sums);
            for (std::size_t c = 0; c < channels; ++c)
                to[c][i] = sums[c];
        }
    }

    /** Queues count frames of each channel; frames that find the queue full are dropped (and counted). */
    void push(float* const* frames, std::size_t count) noexcept
    {
        lost += count - std::min(count, queueCapacity - queued);
        count = std::min(count, queueCapacity - queued);
        for (std::size_t c = 0; c < channels; ++c)
            for (std::size_t i = 0, w = writeIndex; i < count; ++i, w = w + 1 == queueCapacity ? 0 : w + 1)
                queue[c][w] = frames[c][i];
        writeIndex = (writeIndex + count) % queueCapacity;
        queued += count;
    }

    void pop(float* const* out, std::size_t outChannels, std::size_t n) noexcept
    {
        auto const count = std::min(n, queued);
        lost += n - count;
        for (std::size_t c = 0; c < outChannels; ++c)
            for (std::size_t i = 0, r = readIndex; i < count; ++i, r = r + 1 == queueCapacity ? 0 : r + 1)
                out[c][i] = queue[c][r];
        readIndex = (readIndex + count) % queueCapacity;
        queued -= count;
    }

    std::size_t const channels;
    std::size_t const maxBlock;
    double const stretch;
    double const speed;   // source frames per frame the stretcher reads: a transposition up
    double const slowing; // stretcher frames per output frame: a transposition down
    std::size_t const maxSourceFrames;
    bool const bypass;
    std::size_t latencyFrames;
    SincInterpolator const interpolator;
    double const interpolationReach; // source frames either side of a position that a read takes

    std::vector<std::vector<float>> source;
    std::vector<float*> sourcePointers;
    double carried = 0.0;
    std::size_t lost = 0;

    // Bypass: a delay line.
    std::vector<std::vector<float>> queue; // per channel, a ring of queueCapacity frames
    std::size_t queueCapacity = 0;
    std::size_t readIndex = 0;
    std::size_t writeIndex = 0;
    std::size_t queued = 0;

    // Stretching.
    std::unique_ptr<SpectralStretcher> stretcher;
    std::optional<SlowedStream> slowed;
    std::vector<std::vector<float>> pushed; // per channel, a ring indexed by pushed frame
    std::size_t pushedMask = 0;
    std::int64_t pushedEnd = 0;
    double readPosition = 0.0; // in pushed frames
    std::vector<float> sums;   // per channel, while interpolating
    std::size_t silenceLeft = 0;
    std::vector<std::vector<float>> scratch;
    std::vector<float*> scratchPointers;
};

} // namespace elem
