#pragma once

#include "NodeSupport.h"

namespace elem::nodes
{

/**
    The properties "sample" and "mc.sample" share: the buffer `path` (5 not text, 6 unknown),
    `mode` "trigger" (the default, also for unknown texts), "gate" or "loop", and `startOffset` /
    `stopOffset` in frames (6 when negative).

    Threads: set on the message thread; the buffer reaches the audio thread through a hand-off,
    the rest as atomics.
*/
class SamplePlayback
{
public:
    enum class Mode { Trigger, Gate, Loop };

    /** The frames a voice plays, [start, end), and where "loop" wraps back to. */
    struct Range
    {
        double start = 0.0;
        double end = 0.0;
    };

    /** Message thread: 5 or 6 for a bad value of a key it knows, else Ok (also for other keys). */
    int set(std::string const& key, js::Value const& value, SharedResourceMap const& resources)
    {
        if (key == "path")
            return publishAudioBuffer(value, resources, buffer);
        if (key == "mode")
            return storeChoice(value, mode, [](std::string const& name) {
                return name == "gate" ? Mode::Gate : name == "loop" ? Mode::Loop : Mode::Trigger;
            });
        if (key == "startOffset" || key == "stopOffset")
            return storeNonNegativeNumber(value, key == "startOffset" ? startOffset : stopOffset);
        return ReturnCode::Ok;
    }

    /** Message thread: the newest buffer set (null before the first). */
    AudioBufferResource const* latestBuffer() const noexcept { return buffer.latest(); }

    /** Audio thread: the newest buffer (null before the first). */
    AudioBufferResource const* currentBuffer() noexcept { return buffer.current(); }

    Mode currentMode() const noexcept { return mode.load(std::memory_order_relaxed); }

    /** Audio thread: the offsets applied to a buffer of `length` frames, never past its end. */
    Range rangeFor(std::size_t length) const noexcept
    {
        auto const start = std::min(startOffset.load(std::memory_order_relaxed), length);
        auto const stop = std::min(stopOffset.load(std::memory_order_relaxed), length - start);
        return {static_cast<double>(start), static_cast<double>(length - stop)};
    }

private:
    AudioThreadHandoff<AudioBufferResource> buffer;
    std::atomic<Mode> mode {Mode::Trigger};
    std::atomic<std::size_t> startOffset {0};
    std::atomic<std::size_t> stopOffset {0};
};

} // namespace elem::nodes
