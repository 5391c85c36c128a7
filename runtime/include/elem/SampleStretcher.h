#pragma once

#include <rubberband/RubberBandStretcher.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <memory>
#include <vector>

namespace elem
{

/**
    Time stretch and transposition of a multichannel stream, with a fixed latency of at least
    120 ms. Each block the owner asks how many source frames the block needs
    (sourceFramesFor), writes them into input(), and calls process, which delivers one block of
    output delayed by latency() frames.

    With stretch 1 and shift 0 the stream passes through a plain delay line of 120 ms; otherwise
    Rubber Band 3 (real-time mode, the finer engine, single-threaded, deterministic) stretches
    it, and an output queue prefilled with the latency keeps its uneven output from running
    dry; the stretcher's own delay (about 40 ms at a stretch of 1) comes on top. The queue's
    share grows past 120 ms when the stretcher trails further behind than that (large stretch
    factors, high rates).

    Threads: constructed (and every buffer sized) on the message thread; afterwards used by the
    audio thread alone, without allocating. Used by the sample sequences.
*/
class SampleStretcher
{
public:
    static constexpr double minimumLatencySeconds = 0.12;

    SampleStretcher(std::size_t numChannels, double sampleRate, int maxBlockSize, double timeStretch, double shiftSemitones)
        : channels(std::max<std::size_t>(numChannels, 1)),
          maxBlock(static_cast<std::size_t>(std::max(maxBlockSize, 1))),
          stretch(timeStretch),
          maxSourceFrames(static_cast<std::size_t>(std::ceil(static_cast<double>(maxBlock) / timeStretch)) + 1),
          bypass(timeStretch == 1.0 && shiftSemitones == 0.0),
          latencyFrames(static_cast<std::size_t>(std::lround(minimumLatencySeconds * sampleRate)))
    {
        if (! bypass)
        {
            auto const pitchScale = std::pow(2.0, shiftSemitones / 12.0);
            stretcher = makeStretcher(sampleRate, pitchScale);
            startDelay = stretcher->getStartDelay();
            // The finer engine's output trails its input by up to about (2 + 1.3 x
            // stretch x max(1, pitch scale)) units of 2048 frames at 48 kHz (measured at 44.1 to
            // 96 kHz, stretch 0.25 to 4, pitch scale 0.5 to 2, blocks 64 to 512); the latency
            // covers that with room to spare, and the queue holds twice the latency.
            auto const unit = 2048.0 * sampleRate / 48000.0;
            auto const trailing = unit * (2.5 + 1.6 * timeStretch * std::max(1.0, pitchScale));
            latencyFrames = std::max(latencyFrames, static_cast<std::size_t>(trailing) + 2 * maxBlock);
            queueCapacity = 2 * latencyFrames + 4 * maxBlock + retrieveChunk;
            retrieved.assign(channels, std::vector<float>(retrieveChunk));
            retrievedPointers = pointersTo(retrieved);
        }
        else
        {
            queueCapacity = latencyFrames + maxBlock;
        }
        queue.assign(channels, std::vector<float>(queueCapacity, 0.0f));
        queued = latencyFrames;
        writeIndex = latencyFrames;
        source.assign(channels, std::vector<float>(maxSourceFrames, 0.0f));
        sourcePointers = pointersTo(source);
    }

    std::size_t numChannels() const noexcept { return channels; }
    std::size_t latency() const noexcept { return latencyFrames; }
    double stretchFactor() const noexcept { return stretch; }

    /** Frames that found the output queue empty or full so far (none when the latency holds). */
    std::size_t lostFrames() const noexcept { return lost; }
    bool isBypassed() const noexcept { return bypass; }

    /** Audio thread: drops everything queued, so that a new start point of the source plays
        from silence after the latency. Rubber Band's own reset would allocate at the next
        process call, so the stretcher keeps running instead and the output it still owes for
        the old input (its start delay) is silenced as it comes out. */
    void reset() noexcept
    {
        for (auto& channel : queue)
            std::fill(channel.begin(), channel.end(), 0.0f);
        readIndex = 0;
        writeIndex = latencyFrames;
        queued = latencyFrames;
        carried = 0.0;
        if (stretcher != nullptr)
        {
            for (int available = stretcher->available(); available > 0; available = stretcher->available())
                if (stretcher->retrieve(retrievedPointers.data(), std::min<std::size_t>(static_cast<std::size_t>(available), retrieveChunk)) == 0)
                    break;
            framesToSilence = startDelay;
        }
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
        if (bypass)
            push(sourcePointers.data(), sourceFrames);
        else
        {
            stretcher->process(sourcePointers.data(), sourceFrames, false);
            for (int available = stretcher->available(); available > 0; available = stretcher->available())
            {
                auto const frames = stretcher->retrieve(retrievedPointers.data(), std::min<std::size_t>(static_cast<std::size_t>(available), retrieveChunk));
                if (frames == 0)
                    break;
                silenceOwedFrames(frames);
                push(retrievedPointers.data(), frames);
            }
        }
        pop(out, std::min(outChannels, channels), n);
    }

private:
    static constexpr std::size_t retrieveChunk = 1024;

    /** A stretcher that has already run its preferred start padding and a second of silence,
        all of it drained: its buffers (the resampler's among them) grow on first use, which must
        not happen on the audio thread. What it still holds comes out as leading silence. */
    std::unique_ptr<RubberBand::RubberBandStretcher> makeStretcher(double sampleRate, double pitchScale) const
    {
        using RB = RubberBand::RubberBandStretcher;
        auto made = std::make_unique<RB>(static_cast<std::size_t>(sampleRate), channels,
                                         RB::OptionProcessRealTime | RB::OptionThreadingNever | RB::OptionEngineFiner,
                                         stretch, pitchScale);
        made->setMaxProcessSize(maxSourceFrames);
        std::vector<std::vector<float>> silence(channels, std::vector<float>(std::max(maxSourceFrames, retrieveChunk), 0.0f));
        auto pointers = pointersTo(silence);
        for (auto frames = made->getPreferredStartPad() + static_cast<std::size_t>(sampleRate); frames > 0;)
        {
            auto const chunk = std::min(frames, maxSourceFrames);
            made->process(pointers.data(), chunk, false);
            frames -= chunk;
            for (int available = made->available(); available > 0; available = made->available())
                made->retrieve(pointers.data(), std::min<std::size_t>(static_cast<std::size_t>(available), retrieveChunk));
        }
        return made;
    }

    static std::vector<float*> pointersTo(std::vector<std::vector<float>>& buffers)
    {
        std::vector<float*> pointers;
        for (auto& buffer : buffers)
            pointers.push_back(buffer.data());
        return pointers;
    }

    /** Zeroes the start of freshly retrieved output while it still belongs to input from before a reset. */
    void silenceOwedFrames(std::size_t frames) noexcept
    {
        auto const count = std::min(frames, framesToSilence);
        for (auto& channel : retrieved)
            std::fill_n(channel.begin(), count, 0.0f);
        framesToSilence -= count;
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
    std::size_t const maxSourceFrames;
    bool const bypass;
    std::size_t latencyFrames;
    std::size_t queueCapacity = 0;

    std::unique_ptr<RubberBand::RubberBandStretcher> stretcher;
    std::vector<std::vector<float>> source;
    std::vector<float*> sourcePointers;
    std::vector<std::vector<float>> retrieved;
    std::vector<float*> retrievedPointers;
    std::vector<std::vector<float>> queue; // per channel, a ring of queueCapacity frames
    std::size_t readIndex = 0;
    std::size_t writeIndex = 0;
    std::size_t queued = 0;
    double carried = 0.0;
    std::size_t lost = 0;
    std::size_t startDelay = 0;      // output frames that still carry earlier input
    std::size_t framesToSilence = 0; // of those, still to come after a reset
};

} // namespace elem
