#pragma once

#include <rubberband/RubberBandStretcher.h>

#include <algorithm>
#include <cstddef>
#include <memory>
#include <vector>

namespace revura
{

/**
    Time-stretches one stereo voice of a sample with Rubber Band 3 (real-time mode, the finer
    engine, single-threaded) and delivers its output on demand, with no latency of its own.

    A note is started with restart() and then primed: the stretcher is fed its preferred start
    padding of silence and the note's first frames until the output that still belongs to the
    padding (its start delay) has come out and been dropped. From then on render() returns the
    note from its first frame, feeding the stretcher only as much source as the output asks for.
    Priming can be spread over several blocks ahead of the note (prime with a budget), so a note
    that starts at a known time sounds exactly then.

    The time ratio follows the host's tempo block by block (setTimeRatio). The stretcher always
    runs at pitch 1: Rubber Band's pitch shifter rebuilds its resampler state after a reset,
    which allocates, while a reset at pitch 1 allocates nothing. Transposition is done by reading
    the source faster or slower before it reaches the stretcher.

    Threads: constructed on the message thread (every buffer sized); afterwards used by the
    audio thread alone, without allocating, freeing or locking.
*/
class VoiceStretcher
{
public:
    /** Output per input duration that the stretcher is driven at; ratios beyond are held here. */
    static constexpr double minimumTimeRatio = 1.0 / 32.0;
    static constexpr double maximumTimeRatio = 32.0;

    explicit VoiceStretcher (double sampleRate);

    /** Audio thread: the output duration per input duration, limited to the supported range. */
    void setTimeRatio (double ratio) noexcept;

    /** Audio thread: forgets the current note; the next one is primed from silence. */
    void restart (double ratio) noexcept;

    /** Audio thread: primes with at most budget frames of padding and source (source(left,
        right, n) writes the note's next n frames); true when the note is ready to render. */
    template <typename Source>
    bool prime (Source&& source, std::size_t budget) noexcept
    {
        while (! isPrimed() && budget > 0)
        {
            if (padLeft > 0)
            {
                const auto frames = std::min ({ padLeft, budget, inputCapacity });
                std::fill_n (input[0].data(), frames, 0.0f);
                std::fill_n (input[1].data(), frames, 0.0f);
                feed (frames);
                padLeft -= frames;
                budget -= frames;
                continue;
            }
            const auto frames = std::min (nextChunk(), budget);
            source (input[0].data(), input[1].data(), frames);
            feed (frames);
            budget -= frames;
        }
        return isPrimed();
    }

    bool isPrimed() const noexcept { return padLeft == 0 && discardLeft == 0; }

    /** About how many frames priming still has to feed. */
    std::size_t primingWork() const noexcept;

    /** Audio thread: n frames of the note into left and right, priming first when that is not
        done yet. */
    template <typename Source>
    void render (Source&& source, float* left, float* right, std::size_t n) noexcept
    {
        prime (source, unlimited);
        // Bounded, so that a stretcher that stops producing can never hold the audio thread.
        for (std::size_t fed = 0; queued < n && fed < feedLimit;)
        {
            const auto frames = nextChunk();
            source (input[0].data(), input[1].data(), frames);
            feed (frames);
            fed += frames;
        }
        pop (left, right, n);
    }

    /** Frames that found the output queue empty or full so far (none in normal use). */
    std::size_t lostFrames() const noexcept { return lost; }

private:
    static constexpr std::size_t unlimited = static_cast<std::size_t> (-1);
    static constexpr std::size_t inputCapacity = 1024;
    static constexpr std::size_t queueCapacity = 1 << 16;
    static constexpr std::size_t feedLimit = 1 << 18;

    std::size_t nextChunk() const noexcept;
    void feed (std::size_t frames) noexcept;
    void pop (float* left, float* right, std::size_t n) noexcept;

    std::unique_ptr<RubberBand::RubberBandStretcher> stretcher;
    std::vector<std::vector<float>> input;
    std::vector<std::vector<float>> retrieved;
    std::vector<std::vector<float>> queue; // per channel, a ring of queueCapacity frames
    float* inputPointers[2] {};
    float* retrievedPointers[2] {};
    std::size_t readIndex = 0;
    std::size_t queued = 0;
    std::size_t padLeft = 0;
    std::size_t discardLeft = 0;
    std::size_t lost = 0;
};

} // namespace revura
