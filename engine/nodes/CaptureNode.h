#pragma once

#include "engine/ThreadPool.h"
#include "engine/nodes/CaptureRing.h"
#include "engine/nodes/CaptureTake.h"
#include "engine/nodes/EventPayload.h"

#include "elem/AudioThreadHandoff.h"
#include "elem/GraphNode.h"

#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace revura
{

/** Names the file for the next captured take (a UTF-8 path); may be empty. */
using CaptureFileProvider = std::function<std::string()>;

/** "revura::capture": records its audio while a gate is on and, when the gate falls, writes the
    take to a WAV file in the background and tells the page with "revura.capture"
    {source, filename, durationMs}.

    Inputs: 0 gate, 1 tempo in bpm, 2.. audio, which is passed through to the outputs unchanged.
    A take holds every sample whose gate is not 0 from the last rise to the fall; it can be cut
    to the longest of the "quantizationBeats" lengths that fits it, and it is peak-normalised
    and written as a 16-bit stereo file (its first two channels) to a path from the provider.

    Threads:
    - process: the audio thread; it only copies into a ring made on the message thread and
      handed over without the audio thread ever releasing it.
    - setProperty, processEvents: the message thread (the take grows and files are queued there).
    - One writer thread of its own writes the files; destruction waits until every queued take
      is written.
*/
template <typename FloatType>
class CaptureNode : public elem::GraphNode<FloatType>
{
public:
    static constexpr std::size_t maxChannels = 32;
    static constexpr std::size_t transferFrames = 8192;

    CaptureNode (elem::NodeId id, double sampleRate, int blockSize, CaptureFileProvider provider)
        : elem::GraphNode<FloatType> (id, sampleRate, blockSize), fileProvider (std::move (provider))
    {
    }

    ~CaptureNode() override { writerPool.stop(); }

    int setProperty (const std::string& key, const elem::js::Value& value) override
    {
        if (key == "_internal:numChildren")
        {
            if (! value.isNumber())
                return elem::ReturnCode::InvalidPropertyType;
            const auto children = value.getNumber();
            if (children >= 3.0)
                replaceRing (std::min (static_cast<std::size_t> (children) - 2, maxChannels));
        }
        else if (key == "quantizationBeats" && value.isArray())
        {
            std::vector<double> beats;
            for (const auto& element : value.getArray())
            {
                if (! element.isNumber())
                    return elem::ReturnCode::InvalidPropertyValue;
                beats.push_back (element.getNumber());
            }
            quantizationBeats = std::move (beats);
        }
        return elem::GraphNode<FloatType>::setProperty (key, value);
    }

    // Inputs from the third on pass through, one output each.
    std::size_t outputCount (std::size_t numChildren) const override { return numChildren > 3 ? numChildren - 2 : 1; }

    void process (const elem::BlockContext<FloatType>& ctx) override
    {
        const auto n = ctx.numSamples;
        auto* ring = ringHandoff.current();
        if (ctx.numInputChannels <= 2)
        {
            for (std::size_t c = 0; c < ctx.numOutputChannels; ++c)
                std::fill_n (ctx.outputData[c], n, FloatType (0));
            return;
        }

        lastTempo.store (static_cast<double> (ctx.inputData[1][0]), std::memory_order_relaxed);
        for (std::size_t c = 0; c < ctx.numOutputChannels; ++c)
        {
            if (c + 2 < ctx.numInputChannels)
                std::copy_n (ctx.inputData[c + 2], n, ctx.outputData[c]);
            else
                std::fill_n (ctx.outputData[c], n, FloatType (0));
        }

        const auto* gate = ctx.inputData[0];
        std::size_t start = 0;
        std::size_t end = 0;
        for (std::size_t i = 0; i < n; ++i)
        {
            const auto difference = gate[i] - lastGate;
            lastGate = gate[i];
            const bool on = gate[i] != FloatType (0); // NaN counts as on
            if (difference < FloatType (0))
            {
                record (ring, ctx, start, end);
                takeFinished.store (true, std::memory_order_release);
                start = end = 0;
            }
            if (on)
            {
                end = i + 1;
                if (difference > FloatType (0))
                    start = i;
            }
        }
        if (start != end)
            record (ring, ctx, start, end);
    }

    void processEvents (elem::EventHandler& handler) override
    {
        if (readerRing == nullptr)
            return;

        // The flag first: every frame of a take that has ended is in the ring by now.
        const bool finished = takeFinished.exchange (false, std::memory_order_acquire);
        drainRing();
        if (finished)
        {
            // A provider that cannot name a file has reported why.
            if (auto path = fileProvider ? fileProvider() : std::string(); ! path.empty())
                writeInBackground (std::move (take), std::move (path));
            take.clear();
        }

        const std::lock_guard lock (completion.mutex);
        if (! completion.waiting)
            return;
        elem::js::Object payload { { "filename", completion.waiting->path }, { "durationMs", completion.waiting->durationMs } };
        completion.waiting.reset();
        handler ("revura.capture", payloadNamingSource (*this, std::move (payload)));
    }

private:
    using Ring = CaptureRing;

    void replaceRing (std::size_t channels)
    {
        // About a second of audio; the old ring and whatever it held are given up. A message
        // thread that falls further behind loses the oldest audio of the take.
        auto ring = std::make_shared<Ring> (channels, static_cast<std::size_t> (this->getSampleRate()),
                                            static_cast<std::size_t> (std::max (this->getBlockSize(), 1)));
        if (! ringHandoff.publish (ring))
            return; // the audio thread has not taken the last few yet; keep the ring it will take
        readerRing = std::move (ring);
        transfer.assign (channels * transferFrames, 0.0f);
        for (std::size_t c = 0; c < channels; ++c)
            transferChannels[c] = transfer.data() + c * transferFrames;
    }

    void record (Ring* ring, const elem::BlockContext<FloatType>& ctx, std::size_t start, std::size_t end) noexcept
    {
        if (ring == nullptr || end <= start)
            return;
        std::array<const float*, maxChannels> audio {};
        const auto channels = std::min (ctx.numInputChannels - 2, maxChannels);
        for (std::size_t c = 0; c < channels; ++c)
            audio[c] = ctx.inputData[c + 2] + start;
        ring->write (audio.data(), channels, end - start);
    }

    void drainRing()
    {
        const auto channels = readerRing->getNumChannels();
        take.resize (channels);
        for (auto frames = readerRing->read (transferChannels.data(), transferFrames); frames > 0;
             frames = readerRing->read (transferChannels.data(), transferFrames))
            for (std::size_t c = 0; c < channels; ++c)
                take[c].insert (take[c].end(), transferChannels[c], transferChannels[c] + frames);
    }

    void writeInBackground (CaptureTake finished, std::string path)
    {
        writerPool.post ([this, finished = std::move (finished), path = std::move (path), bpm = lastTempo.load(),
                          beats = quantizationBeats, rate = this->getSampleRate()] (ThreadPool::StopToken) mutable {
            captureWriteJob (std::move (finished), path, bpm, std::move (beats), rate, completion);
        });
    }

    elem::AudioThreadHandoff<Ring, Ring> ringHandoff;
    std::shared_ptr<Ring> readerRing;                  // message thread: the newest ring
    std::vector<float> transfer;                       // message thread
    std::array<float*, maxChannels> transferChannels {}; // message thread
    std::atomic<bool> takeFinished { false };
    CaptureTake take;                                  // message thread
    FloatType lastGate = 0;                            // audio thread
    CaptureFileProvider fileProvider;
    CaptureCompletion completion;
    std::atomic<double> lastTempo { 0.0 };
    std::vector<double> quantizationBeats;             // message thread
    ThreadPool writerPool { 1 };
};

} // namespace revura
