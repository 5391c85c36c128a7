/*
 * Wraps a real-time RubberBand stretcher for two channels: the caller fills the input buffers and
 * calls feed(), which runs the stretcher, drops its start delay and appends what remains to a ring
 * buffer, and pop() copies from that ring into the caller's left and right buffers. restart() must
 * come before a note is fed, because it resets the stretcher and reloads the padding and discard
 * counts. Frames that do not fit the ring, and frames that pop() is asked for but does not hold,
 * are added to lost.
 */
#include "VoiceStretcher.h"

namespace revura
{

VoiceStretcher::VoiceStretcher (double sampleRate)
    : input (2, std::vector<float> (inputCapacity, 0.0f)),
      retrieved (2, std::vector<float> (inputCapacity, 0.0f)),
      queue (2, std::vector<float> (queueCapacity, 0.0f))
{
    using RB = RubberBand::RubberBandStretcher;
    stretcher = std::make_unique<RB> (static_cast<std::size_t> (sampleRate), 2,
                                      RB::OptionProcessRealTime | RB::OptionThreadingNever | RB::OptionEngineFiner, 1.0, 1.0);
    // nextChunk() never asks for more than this, so a chunk it sizes stays within what the
    // stretcher accepts.
    stretcher->setMaxProcessSize (inputCapacity);
    for (std::size_t c = 0; c < 2; ++c)
    {
        inputPointers[c] = input[c].data();
        retrievedPointers[c] = retrieved[c].data();
    }

    // At pitch 1 the stretcher makes every buffer here, at construction: its first process
    // (at any ratio) allocates nothing, so it needs no run before the audio thread's.
    restart (1.0);
}

void VoiceStretcher::setTimeRatio (double ratio) noexcept
{
    // A ratio equal to the current one is not passed on, so calling this every block leaves the
    // stretcher untouched.
    ratio = std::clamp (ratio, minimumTimeRatio, maximumTimeRatio);
    if (ratio != stretcher->getTimeRatio())
        stretcher->setTimeRatio (ratio);
}

void VoiceStretcher::restart (double ratio) noexcept
{
    stretcher->reset();
    setTimeRatio (ratio);
    padLeft = stretcher->getPreferredStartPad();
    // discardLeft counts output frames: the start delay that feed() drops before it queues
    // anything.
    discardLeft = stretcher->getStartDelay();
    readIndex = 0;
    queued = 0;
}

std::size_t VoiceStretcher::primingWork() const noexcept
{
    if (isPrimed())
        return 0;
    // The delay in output frames is divided by the ratio to give input frames. Example: pad 1024,
    // delay 2048 at ratio 2 (1024 input frames) and inputCapacity 4096 give 6144.
    return padLeft + static_cast<std::size_t> (static_cast<double> (discardLeft) / stretcher->getTimeRatio()) + inputCapacity;
}

std::size_t VoiceStretcher::nextChunk() const noexcept
{
    // Never fewer than 64 frames, and never more than the input buffers hold.
    return std::clamp<std::size_t> (stretcher->getSamplesRequired(), 64, inputCapacity);
}

void VoiceStretcher::feed (std::size_t frames) noexcept
{
    stretcher->process (inputPointers, frames, false);
    for (auto available = stretcher->available(); available > 0; available = stretcher->available())
    {
        const auto count = stretcher->retrieve (retrievedPointers, std::min (static_cast<std::size_t> (available), inputCapacity));
        if (count == 0)
            break;
        // Output that still belongs to the start padding is dropped.
        const auto dropped = std::min (count, discardLeft);
        discardLeft -= dropped;
        // kept is limited to the ring's free room; the frames beyond it are counted in lost.
        const auto kept = std::min (count - dropped, queueCapacity - queued);
        lost += count - dropped - kept;
        for (std::size_t c = 0; c < 2; ++c)
            for (std::size_t i = 0, w = (readIndex + queued) % queueCapacity; i < kept; ++i, w = (w + 1) % queueCapacity)
                queue[c][w] = retrieved[c][dropped + i];
        queued += kept;
    }
}

void VoiceStretcher::pop (float* left, float* right, std::size_t n) noexcept
{
    const auto count = std::min (n, queued);
    float* out[] = { left, right };
    for (std::size_t c = 0; c < 2; ++c)
    {
        for (std::size_t i = 0, r = readIndex; i < count; ++i, r = (r + 1) % queueCapacity)
            out[c][i] = queue[c][r];
        // When the ring holds fewer than n frames, the rest of each output is silence, and those
        // frames are counted in lost.
        std::fill (out[c] + count, out[c] + n, 0.0f);
    }
    readIndex = (readIndex + count) % queueCapacity;
    queued -= count;
    lost += n - count;
}

} // namespace revura
