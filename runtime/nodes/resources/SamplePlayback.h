#pragma once

#include "NodeSupport.h"

namespace elem::nodes
{

/**
    The properties "sample" and "mc.sample" share: the buffer `path` (5 not text, 6 unknown),
    `mode` "trigger" (the default), "gate" or "loop" (other texts leave the mode as it is), and
    `startOffset` / `stopOffset` in whole frames (5 not a number; 6 when the whole part is
    negative or does not fit a 32-bit integer, so -0.5 counts as 0).

    Threads: set on the message thread; the buffer reaches the audio thread through a hand-off,
    the rest as atomics.
*/
class SamplePlayback
{
public:
    enum class Mode { Trigger, Gate, Loop };

    /** Frames skipped at the start and at the end of the buffer. */
    struct Offsets
    {
        std::size_t start = 0;
        std::size_t stop = 0;
    };

    /** Message thread: 5 or 6 for a bad value of a key it knows, else Ok (also for other keys). */
    int set(std::string const& key, js::Value const& value, SharedResourceMap const& resources)
    {
        if (key == "path")
            return publishAudioBuffer(value, resources, buffer);
        if (key == "mode")
        {
            if (! value.isString())
                return ReturnCode::InvalidPropertyType;
            auto const& name = value.getString();
            if (name == "trigger" || name == "gate" || name == "loop")
                mode.store(name == "gate" ? Mode::Gate : name == "loop" ? Mode::Loop : Mode::Trigger);
            return ReturnCode::Ok;
        }
        if (key == "startOffset" || key == "stopOffset")
        {
            if (! value.isNumber())
                return ReturnCode::InvalidPropertyType;
            auto const frames = std::trunc(value.getNumber());
            if (! (frames > -1.0 && frames < 2147483648.0))
                return ReturnCode::InvalidPropertyValue;
            (key == "startOffset" ? startOffset : stopOffset).store(static_cast<std::size_t>(frames));
        }
        return ReturnCode::Ok;
    }

    /** Message thread: the newest buffer set (null before the first). */
    AudioBufferResource const* latestBuffer() const noexcept { return buffer.latest(); }

    /** Audio thread: the newest buffer (null before the first). */
    AudioBufferResource const* currentBuffer() noexcept { return buffer.current(); }

    Mode currentMode() const noexcept { return mode.load(std::memory_order_relaxed); }

    Offsets currentOffsets() const noexcept
    {
        return {startOffset.load(std::memory_order_relaxed), stopOffset.load(std::memory_order_relaxed)};
    }

private:
    AudioThreadHandoff<AudioBufferResource> buffer;
    std::atomic<Mode> mode {Mode::Trigger};
    std::atomic<std::size_t> startOffset {0};
    std::atomic<std::size_t> stopOffset {0};
};

} // namespace elem::nodes
