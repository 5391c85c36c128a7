#pragma once

#include "engine/BeatClock.h"
#include "engine/nodes/SampleSeqRecords.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <map>

namespace revura
{

/**
    Where the stretched sample-sequence node is in its sequence of note events (a looping map
    of beat times to values, a value of 1 or more being a note-on): the sequence record it plays
    and the next event to come, counted in frames from a beat position.

    Threads: the audio thread; allocates nothing. The record is kept alive by its owner.
*/
class SampleSeqCursor
{
public:
    using Event = std::map<double, float>::const_iterator;

    /** The sequence played from now on (null: none); the next event is the first after beat
        when it is a new one. True when it is. */
    bool follow (const SampleSequenceRecord* newest, double beat) noexcept
    {
        if (newest == sequence)
            return false;
        sequence = newest;
        if (! empty())
            seek (beat);
        return true;
    }

    /** No sequence, or one without events: nothing to play. */
    bool empty() const noexcept { return sequence == nullptr || sequence->events.empty(); }

    double lengthBeats() const noexcept { return sequence->lengthBeats; }

    /** Moves to beat: the next event is the first after it. Returns the event at or before
        it (the one whose note sounds there). */
    Event seek (double beat) noexcept
    {
        const auto& events = sequence->events;
        const auto after = events.upper_bound (wrapBeats (beat, sequence->lengthBeats));
        next = after == events.end() ? events.begin() : after;
        return after == events.begin() ? std::prev (events.end()) : std::prev (after);
    }

    /** Whether the next event is a note-on. */
    bool nextIsNoteOn() const noexcept { return next->second >= 1.0f; }

    /** Frames from beat to the next event (0: it is at beat). */
    std::size_t framesUntilNext (double beat, const BeatClock& clock) const noexcept
    {
        return static_cast<std::size_t> (samplesUntilBeat (beat, clock, next->first));
    }

    /** Frames from beat to the next event, one loop when it is at beat, one at least. */
    std::size_t framesToNext (double beat, const BeatClock& clock) const noexcept
    {
        const auto until = samplesUntilBeat (beat, clock, next->first);
        return static_cast<std::size_t> (std::max<std::uint64_t> (until != 0 ? until : lengthInSamples (clock), 1));
    }

    /** The event after the next one becomes the next. */
    void advance() noexcept
    {
        if (++next == sequence->events.end())
            next = sequence->events.begin();
    }

    /** Whether a note-on event comes within the next `frames` frames (one at their end too),
        the next event being `until` frames away: walks the events as the node does, one frame
        at least each. */
    bool noteOnWithin (std::size_t until, std::size_t frames, const BeatClock& clock) const noexcept
    {
        auto event = next;
        for (auto at = until; at <= frames;)
        {
            if (event->second >= 1.0f)
                return true;
            const auto time = event->first;
            if (++event == sequence->events.end())
                event = sequence->events.begin();
            const auto step = samplesUntilBeat (time, clock, event->first);
            at += static_cast<std::size_t> (std::max<std::uint64_t> (step != 0 ? step : lengthInSamples (clock), 1));
        }
        return false;
    }

private:
    const SampleSequenceRecord* sequence = nullptr;
    Event next;
};

} // namespace revura
