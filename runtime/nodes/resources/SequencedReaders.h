#pragma once

#include "NodeSupport.h"

#include <array>
#include <cstdlib>

namespace elem::nodes
{

/**
    The two crossfading buffer readers behind the sample sequences. Once per block the owner
    says whether the sequence is on and at which buffer frame it should be playing; a reader
    that is off by 16 frames or more (a jump in time, a new note) fades out while the other
    starts at the new frame and fades in, linearly over the fade length. Frames outside the
    buffer read as silence, so a sequence longer than its buffer never reads past it.

    Audio thread only (the owner's process).
*/
class SequencedReaders
{
public:
    explicit SequencedReaders(double fadeFrames) : fadeStep(static_cast<float>(1.0 / std::max(fadeFrames, 1.0))) {}

    /** Silences both readers at once (a new buffer). */
    void stop() noexcept { readers = {}; }

    /** Follows the sequence for the coming block: on at `frame`, or off. */
    void follow(bool on, std::int64_t frame) noexcept
    {
        auto& reader = readers[active];
        if (! on)
        {
            reader.target = 0.0f;
            return;
        }
        if (reader.playing && reader.target == 1.0f && std::abs(reader.position - frame) < maxDrift)
            return;
        reader.target = 0.0f;
        active = 1 - active;
        readers[active] = Reader {true, frame, 0.0f, 1.0f};
    }

    /** Adds n frames of the readers to out[0..channels), channel c from buffer channel c. */
    void render(AudioBufferResource const& buffer, float* const* out, std::size_t channels, std::size_t n) noexcept
    {
        auto const length = static_cast<std::int64_t>(buffer.numFrames());
        for (auto& reader : readers)
        {
            for (std::size_t i = 0; i < n && reader.playing; ++i)
            {
                if (reader.position >= 0 && reader.position < length)
                {
                    for (std::size_t c = 0; c < channels; ++c)
                        out[c][i] += buffer.channel(c)[reader.position] * reader.gain;
                }
                reader.gain = reader.target > reader.gain ? std::min(reader.gain + fadeStep, reader.target)
                                                          : std::max(reader.gain - fadeStep, reader.target);
                ++reader.position;
                if (reader.target == 0.0f && reader.gain <= 0.0f)
                    reader = Reader {};
            }
        }
    }

private:
    struct Reader
    {
        bool playing = false;
        std::int64_t position = 0;
        float gain = 0.0f; // stepped in single precision, frame by frame, as the reference does
        float target = 0.0f;
    };

    static constexpr std::int64_t maxDrift = 16;

    float const fadeStep;
    std::array<Reader, 2> readers {};
    std::size_t active = 0;
};

} // namespace elem::nodes
