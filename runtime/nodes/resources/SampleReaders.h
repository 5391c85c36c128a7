#pragma once

#include "SamplePlayback.h"

#include <array>

namespace elem::nodes
{

/**
    The two buffer readers behind "sample" and "mc.sample", used in turn. A rising edge of the
    gate fades the current reader out and restarts the other one at the start offset, fading
    in from whatever gain it still has; in "gate" and "loop" modes a falling edge fades the
    current reader out. Each reader advances by the rate after every frame it outputs (0 holds
    it still, a negative rate plays backwards) and reads with linear interpolation. Its gain
    (Gain: SmoothedReaderGain or LinearReaderGain) moves only on frames it actually reads: in
    "trigger" and "gate" modes a reader past the end of its range, and in any mode a reader
    before the buffer's first frame, outputs nothing and keeps its gain frozen until it is
    restarted. "loop" wraps from the end of the range back to its start. The range and whether
    to loop either apply to both readers as they change, or stay with each reader as they were
    when it started (Voices); the mode's say over falling edges applies as it changes.

    Audio thread only (the owner's process), except construction.
*/
template <typename Gain>
class SampleReaders
{
public:
    /** How the two node types read at the ends of the buffer. */
    enum class Ends
    {
        Wrapping,   // "sample": the last frame interpolates towards the first; a loop restarts exactly at its start
        Continuing, // "mc.sample": the last frame holds its value; a loop carries the overshoot past its end over
    };

    /** Where the readers take their range and loop flag from. */
    enum class Voices
    {
        FollowProperties, // "sample": both readers as the properties stand in each block
        KeepNoteOn,       // "mc.sample": each reader as they stood in the block it started in
    };

    SampleReaders(Gain const& silentGain, Ends endsToUse, Voices voicesToUse)
        : readers {Reader {silentGain}, Reader {silentGain}}, ends(endsToUse), voices(voicesToUse)
    {
    }

    /** Both readers silent at once, until the next rising edge (a new buffer). */
    void silence() noexcept
    {
        for (auto& reader : readers)
        {
            reader.gain.silence();
            reader.started = false;
        }
    }

    /** Fades both readers out. */
    void release() noexcept
    {
        for (auto& reader : readers)
            reader.gain.fadeTo(0.0f);
    }

    /**
        Adds n frames to out[0..channels) (channel c from buffer channel c), following the gate
        and reading rateAt(i) for frame i.
    */
    template <typename RateAt>
    void render(AudioBufferResource const& buffer, SamplePlayback::Range range, SamplePlayback::Mode mode, float const* gate,
                RateAt rateAt, float* const* out, std::size_t channels, std::size_t n) noexcept
    {
        auto const length = buffer.numFrames();
        bool const looping = mode == SamplePlayback::Mode::Loop;
        if (voices == Voices::FollowProperties)
            for (auto& reader : readers)
            {
                reader.range = range;
                reader.looping = looping;
            }
        for (std::size_t i = 0; i < n; ++i)
        {
            auto const edge = edges(gate[i]);
            if (edge == TriggerEdges::Edge::Rising)
            {
                readers[current].gain.fadeTo(0.0f);
                current = 1 - current;
                auto& started = readers[current];
                started.started = true;
                started.range = range;
                started.looping = looping;
                started.position = range.start;
                started.gain.fadeTo(1.0f);
            }
            else if (edge == TriggerEdges::Edge::Falling && mode != SamplePlayback::Mode::Trigger)
                readers[current].gain.fadeTo(0.0f);

            auto const rate = static_cast<double>(rateAt(i));
            for (auto& reader : readers)
            {
                if (! reader.started || reader.gain.silent())
                    continue;
                auto const& own = reader.range;
                if (reader.looping && reader.position >= own.end && own.end > own.start)
                {
                    auto const overshoot = std::fmod(reader.position - own.end, own.end - own.start);
                    reader.position = own.start + (ends == Ends::Wrapping ? 0.0 : overshoot);
                }
                // Written as a range test so that a position made NaN by the rate stays silent too.
                if (! (reader.position >= 0.0 && reader.position < own.end))
                    continue;
                auto const index = static_cast<std::size_t>(reader.position);
                auto const next = index + 1 < length ? index + 1 : ends == Ends::Wrapping ? 0 : index;
                auto const fraction = static_cast<float>(reader.position - static_cast<double>(index));
                auto const gain = reader.gain.current();
                for (std::size_t c = 0; c < channels; ++c)
                {
                    float const* samples = buffer.channel(c);
                    out[c][i] += (samples[index] + fraction * (samples[next] - samples[index])) * gain;
                }
                reader.gain.advance();
                reader.position += rate;
            }
        }
    }

private:
    struct Reader
    {
        Gain gain;
        double position = 0.0;
        SamplePlayback::Range range;
        bool looping = false;
        bool started = false; // false until the first edge, and again after a new buffer
    };

    std::array<Reader, 2> readers;
    Ends const ends;
    Voices const voices;
    std::size_t current = 1;
    TriggerEdges edges;
};

} // namespace elem::nodes
