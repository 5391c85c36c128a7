#pragma once

#include "NodeSupport.h"
#include "elem/MultiChannelRingBuffer.h"

#include <vector>

namespace elem::nodes
{

/**
    Carries what the capture nodes record from the audio thread to their events. The audio
    thread appends frames to a ring of about a second (the sample rate rounded up to a power of
    two; frames that do not fit are dropped) and marks the recording ready when a gate falls.
    Every drain moves the ring's frames into a relay on the message thread; a drain that finds
    the mark reports the whole relay as one recording and empties it. So recordings that end
    between two drains come out as one, concatenated. The relay holds at most 60 s of frames;
    a longer recording keeps its first 60 s.

    Threads: prepare and drain on the message thread; ring and markReady on the audio thread.
*/
class CaptureRelay
{
public:
    using Ring = MultiChannelRingBuffer<float>;

    explicit CaptureRelay(double sampleRate)
        : ringFrames(static_cast<std::size_t>(std::max(1.0, sampleRate))),
          maxRelayFrames(static_cast<std::size_t>(std::max(1.0, 60.0 * sampleRate)))
    {
    }

    /** Message thread: a ring for `channels` channels, replacing the one before (whose frames are dropped). */
    void prepare(std::size_t channels)
    {
        auto ring = std::make_shared<Ring>(channels, ringFrames);
        if (rings.publish(ring))
        {
            reading = std::move(ring);
            relay.assign(channels, {});
        }
    }

    std::size_t channels() const noexcept { return relay.size(); }

    /** Audio thread: the ring to write this block, or null before the first prepare. */
    Ring* ring() noexcept { return rings.current(); }

    /** Audio thread: the frames written so far end a recording. */
    void markReady() noexcept { ready.store(true, std::memory_order_release); }

    /** Message thread: moves the ring's frames into the relay; calls report(relay) and empties it when a recording ended. */
    template <typename Report>
    void drain(Report&& report)
    {
        if (reading == nullptr)
            return;
        bool const ended = ready.exchange(false, std::memory_order_acquire);
        if (auto const n = reading->size(); n > 0)
        {
            std::vector<float*> destinations(relay.size());
            auto const before = relay.empty() ? 0 : relay.front().size();
            for (std::size_t c = 0; c < relay.size(); ++c)
            {
                relay[c].resize(before + n);
                destinations[c] = relay[c].data() + before;
            }
            reading->read(destinations.data(), destinations.size(), n);
            for (auto& channel : relay)
                channel.resize(std::min(channel.size(), maxRelayFrames));
        }
        if (! ended)
            return;
        report(relay);
        for (auto& channel : relay)
            channel.clear();
    }

private:
    std::size_t ringFrames;
    std::size_t maxRelayFrames;
    AudioThreadHandoff<Ring, Ring> rings;
    std::atomic<bool> ready {false};

    // Message thread.
    std::shared_ptr<Ring> reading;
    std::vector<js::Float32Array> relay;
};

} // namespace elem::nodes
