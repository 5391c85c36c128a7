#pragma once

#include "LinearReaderGain.h"
#include "sequencers/SequenceEvents.h"

#include <array>
#include <limits>

namespace elem::nodes
{

/**
    The two buffer readers behind the sample sequences, and where they stand in the sequence.

    Once per block the owner hands over the time t (the block's first input sample). The
    readers are placed anew when the event bounds are unknown (at first, and after a new
    sequence), when t reaches the next event (within 1e-6), when t comes back to the current
    event or before it, or when the sounding reader is 16 frames or more away from where t
    says it should be: buffer frame trunc((t - e) / duration x (frames - 1)) for the onset at
    time e. Placing before the first event fades both readers out. Otherwise it fades the
    active reader out and makes the other one active; if the event at or before t is an onset
    (value 1) that reader restarts at its frame (clamped to the buffer) and fades in from the
    gain it still has. Any other value stops the sound.

    A reader reads one frame per frame while it is inside the buffer, and its gain moves only
    on those frames. The single-channel readers stop at the end of the buffer; the multichannel
    ones move on by the block's length whatever they read.

    Audio thread only (the owner's process).
*/
class SequencedReaders
{
public:
    /** What a reader's position does past the end of the buffer. */
    enum class PastTheEnd
    {
        MovesOn, // the multichannel sequences
        Stops,   // the single-channel ones
    };

    SequencedReaders(LinearReaderGain silentGain, PastTheEnd pastTheEndToUse)
        : readers {Reader {silentGain}, Reader {silentGain}}, pastTheEnd(pastTheEndToUse)
    {
    }

    /** Silences both readers at once, where they stand (a new buffer or duration); only the
        next placement makes them sound again. */
    void silence() noexcept
    {
        for (auto& reader : readers)
            reader.gain.silence();
    }

    /**
        Follows `entries` (not empty) at time t, for a buffer of `frames` frames (at least one)
        that lasts `duration` (> 0) time units. A new entries object forgets the bounds.
    */
    void follow(TimedValues const& entries, double t, double duration, std::size_t frames) noexcept
    {
        if (&entries != followed)
        {
            followed = &entries;
            placed = false;
        }
        bool const due = ! placed || (hasPrevious && t <= previousTime + timeTolerance) || (hasNext && t >= nextTime - timeTolerance);
        auto& reader = readers[active];
        if (! due && ! (reader.gain.targetsOn() && drift(reader, t, duration, frames) >= maxDrift))
            return;

        auto const index = lastEntryAtOrBefore(entries, t);
        hasPrevious = index >= 0;
        previousTime = hasPrevious ? entries[static_cast<std::size_t>(index)].time : 0.0;
        auto const next = static_cast<std::size_t>(index + 1);
        hasNext = next < entries.size();
        nextTime = hasNext ? entries[next].time : 0.0;
        placed = true;

        if (! hasPrevious)
        {
            for (auto& each : readers)
                each.gain.fadeTo(0.0f);
            return;
        }
        reader.gain.fadeTo(0.0f);
        active = 1 - active;
        if (std::abs(static_cast<double>(entries[static_cast<std::size_t>(index)].value) - 1.0) > 1e-6)
            return;
        auto& started = readers[active];
        started.onsetTime = previousTime;
        started.position = std::min(frameAt(t, previousTime, duration, frames), static_cast<std::uint64_t>(frames));
        started.gain.fadeTo(1.0f);
    }

    /** Adds n frames of the readers to out[0..channels), channel c from buffer channel c. */
    void render(AudioBufferResource const& buffer, float* const* out, std::size_t channels, std::size_t n) noexcept
    {
        auto const length = static_cast<std::uint64_t>(buffer.numFrames());
        for (auto& reader : readers)
        {
            auto const inside = reader.position < length ? std::min<std::uint64_t>(n, length - reader.position) : 0;
            if (! reader.gain.silent() && channels > 0)
            {
                LinearReaderGain gain = reader.gain;
                for (std::size_t c = 0; c < channels; ++c)
                {
                    gain = reader.gain;
                    float const* samples = buffer.channel(c) + reader.position;
                    for (std::size_t i = 0; i < inside; ++i)
                        out[c][i] += gain.apply(samples[i]);
                }
                reader.gain = gain;
            }
            reader.position += pastTheEnd == PastTheEnd::MovesOn ? n : inside;
        }
    }

private:
    struct Reader
    {
        LinearReaderGain gain;
        std::uint64_t position = 0;
        double onsetTime = 0.0;
    };

    /** The buffer frame a reader placed for the onset at `onset` plays at time t (0 before it). */
    static std::uint64_t frameAt(double t, double onset, double duration, std::size_t frames) noexcept
    {
        return truncatedTo<std::uint64_t>((t - onset) / duration * static_cast<double>(frames - 1));
    }

    /** Frames between a reader and where it should be. */
    static double drift(Reader const& reader, double t, double duration, std::size_t frames) noexcept
    {
        return std::abs(static_cast<double>(reader.position) - static_cast<double>(frameAt(t, reader.onsetTime, duration, frames)));
    }

    static constexpr double maxDrift = 16.0;
    static constexpr double timeTolerance = 1e-6;

    std::array<Reader, 2> readers;
    PastTheEnd const pastTheEnd;
    std::size_t active = 0;
    TimedValues const* followed = nullptr;
    double previousTime = 0.0;
    double nextTime = 0.0;
    bool hasPrevious = false;
    bool hasNext = false;
    bool placed = false;
};

} // namespace elem::nodes
