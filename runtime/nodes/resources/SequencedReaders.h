#pragma once

#include "LinearReaderGain.h"
#include "sequencers/SequenceEvents.h"

#include <array>
#include <limits>

namespace elem::nodes
{

/**
    The two buffer readers behind the sample sequences, and where they stand in the sequence.

    Once per block the owner hands over the time t (the block's first input sample). A reader
    placed at t for the onset at time e reads buffer frame floor((t - e) / duration x (frames -
    1)) and then advances one frame per frame it renders. The readers are placed anew when the
    sequence is new, when t reaches the next event (within 1e-6), when t comes back to the
    current event or before it, or when the playing reader is 16 frames or more away from where
    t says it should be. Placing fades the active reader out and makes the other one active; if
    the event at or before t is an onset (value 1) that reader restarts at its frame and fades in
    from the gain it still has. Any other value stops the sound, and the next onset then restarts
    the reader that played before it.

    A reader's gain moves only on frames it reads inside the buffer: outside it the reader is
    silent and its gain frozen, so a reader released within a fade's length of the buffer's end
    keeps a partial gain, and a later placement fades it in from there. Outside the buffer the
    multichannel readers move on frame by frame, the single-channel ones stay at its end.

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

    SequencedReaders(double fadeFrames, PastTheEnd pastTheEndToUse)
        : readers {Reader {LinearReaderGain(fadeFrames)}, Reader {LinearReaderGain(fadeFrames)}}, pastTheEnd(pastTheEndToUse)
    {
    }

    /** Silences both readers at once (a new buffer); the next block places them afresh. */
    void stop() noexcept
    {
        for (auto& reader : readers)
        {
            reader.gain.silence();
            reader.playing = false;
        }
        placed = false;
    }

    /**
        Follows `entries` (null: no sequence) at time t, for a buffer of `frames` frames that
        lasts `duration` time units. A stretched sequence places its readers the same way, so
        it stays in step with t only when the duration holds the stretch.
    */
    void follow(TimedValues const* entries, double t, double duration, std::size_t frames) noexcept
    {
        if (entries != followed)
        {
            followed = entries;
            placed = false;
        }
        if (entries == nullptr || frames == 0 || ! (duration > 0.0))
            return;

        bool const forced = ! placed || t >= nextEventTime - timeTolerance || t <= currentEventTime + timeTolerance;
        auto& reader = readers[active];
        if (! forced && (! reader.playing || drift(reader, frameAt(t, reader.onsetTime, duration, frames)) < maxDrift))
            return;

        auto const index = lastEntryAtOrBefore(*entries, t);
        currentEventTime = index >= 0 ? (*entries)[static_cast<std::size_t>(index)].time : -std::numeric_limits<double>::infinity();
        auto const next = static_cast<std::size_t>(index + 1);
        nextEventTime = next < entries->size() ? (*entries)[next].time : std::numeric_limits<double>::infinity();
        placed = true;

        reader.gain.fadeTo(0.0f);
        reader.playing = false;
        active = 1 - active;
        if (index < 0 || std::abs((*entries)[static_cast<std::size_t>(index)].value - 1.0f) > 1e-6f)
            return;
        auto& started = readers[active];
        started.playing = true;
        started.onsetTime = currentEventTime;
        started.position = frameAt(t, currentEventTime, duration, frames);
        started.gain.fadeTo(1.0f);
    }

    /** Adds n frames of the readers to out[0..channels), channel c from buffer channel c. */
    void render(AudioBufferResource const& buffer, float* const* out, std::size_t channels, std::size_t n) noexcept
    {
        auto const length = static_cast<std::int64_t>(buffer.numFrames());
        bool const movesOn = pastTheEnd == PastTheEnd::MovesOn;
        for (auto& reader : readers)
        {
            if (reader.gain.silent())
            {
                if (movesOn)
                    reader.position += static_cast<std::int64_t>(n);
                else if (reader.position < length)
                    reader.position = std::min(reader.position + static_cast<std::int64_t>(n), length);
                continue;
            }
            for (std::size_t i = 0; i < n; ++i)
            {
                if (reader.position >= 0 && reader.position < length)
                {
                    auto const gain = reader.gain.current();
                    for (std::size_t c = 0; c < channels; ++c)
                        out[c][i] += buffer.channel(c)[reader.position] * gain;
                    reader.gain.advance();
                    ++reader.position;
                }
                else if (movesOn || reader.position < 0)
                    ++reader.position;
            }
        }
    }

private:
    struct Reader
    {
        LinearReaderGain gain;
        std::int64_t position = 0;
        double onsetTime = 0.0;
        bool playing = false; // placed for an onset, and not stopped since
    };

    /** The buffer frame a reader placed for the onset at `onset` plays at time t. */
    static std::int64_t frameAt(double t, double onset, double duration, std::size_t frames) noexcept
    {
        // Kept far from the integer limits: a reader counts on from here frame by frame.
        constexpr double farAway = 1e15;
        auto const frame = std::floor((t - onset) / duration * static_cast<double>(frames - 1));
        return truncatedTo<std::int64_t>(std::clamp(frame, -farAway, farAway));
    }

    /** Frames between a reader and where it should be (in double: the frame may be saturated). */
    static double drift(Reader const& reader, std::int64_t frame) noexcept
    {
        return std::abs(static_cast<double>(reader.position) - static_cast<double>(frame));
    }

    static constexpr double maxDrift = 16.0;
    static constexpr double timeTolerance = 1e-6;

    std::array<Reader, 2> readers;
    PastTheEnd const pastTheEnd;
    std::size_t active = 0;
    TimedValues const* followed = nullptr;
    double currentEventTime = 0.0;
    double nextEventTime = 0.0;
    bool placed = false;
};

} // namespace elem::nodes
