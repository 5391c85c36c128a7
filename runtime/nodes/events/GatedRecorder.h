#pragma once

#include "NodeSupport.h"
#include "elem/SingleWriterSingleReaderQueue.h"

#include <vector>

namespace elem::nodes
{

/**
    Records the frames of one or more channels while a gate is high and hands every finished
    recording (the gate fell) to the message thread, for the capture nodes.

    The audio thread writes frames, interleaved, into a preallocated ring and queues a marker
    {first, end, channels} when the gate falls; it never allocates. The message thread drains
    the ring into its own growing buffer on every drain() (the engine's event pump calls it
    every few milliseconds), so a recording may be far longer than the ring.

    Bounds: the ring holds at least 2^17 samples (2.7 s of one channel at 48 kHz, shared by the
    channels) and a recording at most 60 s x sample rate samples over all its channels. When
    the ring is full (nobody drains) or a recording reaches its limit, the rest of that
    recording is dropped and its event carries the frames recorded until then. At most 64
    finished recordings wait between drains; the ones beyond are lost.

    Threads: process on the audio thread, drain on the message thread.
*/
class GatedRecorder
{
public:
    explicit GatedRecorder(double sampleRate)
        : ring(ringSizeFor(sampleRate)), mask(ring.size() - 1),
          maxRecordingSamples(static_cast<std::uint64_t>(std::max(1.0, 60.0 * sampleRate)))
    {
    }

    /** Audio thread: follows the gate over n frames and records `numChannels` channels while it is high. */
    void process(float const* gate, float const* const* channels, std::size_t numChannels, std::size_t n) noexcept
    {
        auto w = writePos.load(std::memory_order_relaxed);
        auto const room = ring.size() - (w - readPos.load(std::memory_order_acquire));
        auto const roomEnd = w + room;

        for (std::size_t i = 0; i < n; ++i)
        {
            if (isHigh(gate[i]))
            {
                if (! recording)
                {
                    recording = true;
                    cut = false;
                    recordingChannels = numChannels;
                    recordingFirst = w;
                }
                if (cut || recordingChannels == 0)
                    continue;
                if (w + recordingChannels > roomEnd || w + recordingChannels - recordingFirst > maxRecordingSamples)
                {
                    cut = true;
                    continue;
                }
                for (std::size_t c = 0; c < recordingChannels; ++c)
                    ring[(w + c) & mask] = c < numChannels ? channels[c][i] : 0.0f;
                w += recordingChannels;
            }
            else if (recording)
            {
                recording = false;
                writePos.store(w, std::memory_order_release);
                if (recordingChannels > 0)
                    finished.push({recordingFirst, w, recordingChannels});
            }
        }
        writePos.store(w, std::memory_order_release);
    }

    /** Message thread: calls handle(channels) with one float array per channel for every finished recording. */
    template <typename Handler>
    void drain(Handler&& handle)
    {
        Marker marker;
        while (finished.pop(marker))
        {
            pull();
            discardBefore(marker.first);
            std::vector<js::Float32Array> channels(marker.channels);
            auto const frames = (marker.end - marker.first) / marker.channels;
            for (auto& channel : channels)
                channel.resize(frames);
            for (std::size_t f = 0; f < frames; ++f)
                for (std::size_t c = 0; c < marker.channels; ++c)
                    channels[c][f] = pending[f * marker.channels + c];
            discardBefore(marker.end);
            handle(std::move(channels));
        }
        pull();
    }

private:
    struct Marker
    {
        std::uint64_t first = 0; // ring positions, counted in samples since creation
        std::uint64_t end = 0;
        std::size_t channels = 0;
    };

    static std::size_t ringSizeFor(double sampleRate) noexcept
    {
        std::size_t size = std::size_t {1} << 17;
        while (static_cast<double>(size) < 2.0 * sampleRate && size < (std::size_t {1} << 22))
            size <<= 1;
        return size;
    }

    /** Moves everything the audio thread has written into pending. */
    void pull()
    {
        auto const r = readPos.load(std::memory_order_relaxed);
        auto const w = writePos.load(std::memory_order_acquire);
        for (auto p = r; p < w; ++p)
            pending.push_back(ring[p & mask]);
        readPos.store(w, std::memory_order_release);
    }

    void discardBefore(std::uint64_t position)
    {
        auto const count = std::min<std::uint64_t>(position - std::min(position, pendingFirst), pending.size());
        pending.erase(pending.begin(), pending.begin() + static_cast<std::ptrdiff_t>(count));
        pendingFirst += count;
    }

    std::vector<float> ring;
    std::size_t mask;
    std::uint64_t maxRecordingSamples;
    std::atomic<std::uint64_t> writePos {0};
    std::atomic<std::uint64_t> readPos {0};
    SingleWriterSingleReaderQueue<Marker> finished {64};

    // audio thread
    bool recording = false;
    bool cut = false;
    std::size_t recordingChannels = 0;
    std::uint64_t recordingFirst = 0;

    // message thread
    std::vector<float> pending; // samples from ring position pendingFirst on
    std::uint64_t pendingFirst = 0;
};

} // namespace elem::nodes
