#pragma once

#include "elem/RuntimeServices.h"
#include "elem/SampleStretcher.h"
#include "elem/WorkUnits.h"
#include "SequencedReaders.h"
#include "sequencers/SequenceEvents.h"

namespace elem::nodes
{

/**
    "sampleseq", "mc.sampleseq", "sampleseq2" and "mc.sampleseq2": play the shared buffer `path`
    as the sequence `seq` ([{value, time}]: a value of 1 starts the buffer, any other stops it)
    says, against the time on input 0, read once per block. `duration` is the buffer's length
    in the unit of that time (without it the node is silent); a note that began at time e
    plays buffer frame (t - e) / duration x (frames - 1) at time t. Jumps in time crossfade to
    the new place (see SequencedReaders); starts and stops fade in and out (50 frames for the
    single-channel nodes, 8 ms for the multichannel ones). A new buffer or duration silences
    both readers at once until the next placement.

    The single-channel nodes play channel 0 to output 0; the "mc." nodes play channel c to
    output c for every output the buffer has a channel for (other outputs stay silent). The
    "2" nodes stretch time by `stretch` (0.25 to 4) and transpose by `shift` semitones (any
    number, played within -48 to 48) through a SampleStretcher, so their output comes at least 120 ms late; at stretch 1
    and shift 0 that is a plain delay. Each block the readers render the source frames the
    stretcher asks for (the block's length / stretch, the fraction carried on), while the time
    maps to buffer frames as above, stretch or not: to play through without being moved, a
    stretched sequence takes `duration` = the buffer's length x stretch. A new stretch alone
    leaves the readers where they are.

    Properties: `path` (5 not text, 6 unknown), `seq` (5/6 as decodeTimedValues; the "mc."
    nodes also refuse an empty sequence with 6), `duration` > 0, `stretch`, `shift` (5 not a
    number, 6 out of range).

    Threads: properties on the message thread, which also builds the stretcher (sized for the
    buffer's channels) and hands it over; process on the audio thread.
*/
template <bool everyChannel, bool stretching>
class SampleSequence : public GraphNode<float>
{
public:
    static constexpr double minStretch = 0.25;
    static constexpr double maxStretch = 4.0;
    static constexpr double maxShiftSemitones = 48.0;

    SampleSequence(NodeId nodeId, double sr, int bs, RuntimeServices& services)
        : GraphNode<float>(nodeId, sr, bs),
          memory(services.memoryBytes),
          workBudget(services.work),
          readers(everyChannel ? LinearReaderGain(0.008 * sr, 1e-6f) : LinearReaderGain(singleChannelFadeFrames, 0.0f),
                  everyChannel ? SequencedReaders::PastTheEnd::MovesOn : SequencedReaders::PastTheEnd::Stops)
    {
    }

    int setProperty(std::string const& key, js::Value const& value, SharedResourceMap& resources) override
    {
        if (key == "path")
        {
            if (auto const code = publishAudioBuffer(value, resources, sampleBuffer); code != ReturnCode::Ok)
                return code;
            auto const buffer = std::dynamic_pointer_cast<AudioBufferResource const>(resources.get(value.getString()));
            bufferChannels = everyChannel ? buffer->numChannels() : 1;
            if (auto const code = publishStretcher(); code != ReturnCode::Ok)
                return code;
        }
        else if (key == "seq")
        {
            auto entries = std::make_shared<TimedValues>();
            if (auto const code = decodeTimedValues(value, "time", TimeUnit::Continuous, *entries); code != ReturnCode::Ok)
                return code;
            if (everyChannel && entries->empty())
                return ReturnCode::InvalidPropertyValue;
            sequence.publish(std::move(entries));
        }
        else if (key == "duration")
        {
            if (! value.isNumber())
                return ReturnCode::InvalidPropertyType;
            if (! (value.getNumber() > 0.0))
                return ReturnCode::InvalidPropertyValue;
            duration.store(value.getNumber());
        }
        else if (stretching && (key == "stretch" || key == "shift"))
        {
            if (! value.isNumber())
                return ReturnCode::InvalidPropertyType;
            auto const number = value.getNumber();
            if (key == "stretch" && ! (number >= minStretch && number <= maxStretch))
                return ReturnCode::InvalidPropertyValue;
            // Any transposition is accepted; the stretcher's range bounds what it plays.
            (key == "stretch" ? stretch : shift) = key == "stretch" ? number : std::clamp(number, -maxShiftSemitones, maxShiftSemitones);
            if (auto const code = publishStretcher(); code != ReturnCode::Ok)
                return code;
        }
        return GraphNode<float>::setProperty(key, value);
    }

    std::size_t outputCount(std::size_t) const override { return std::max<std::size_t>(bufferChannels, 1); }

    void process(BlockContext<float> const& ctx) override
    {
        auto const* buffer = sampleBuffer.current();
        auto const length = duration.load(std::memory_order_relaxed);
        if (buffer != playing || length != followedDuration)
        {
            readers.silence();
            playing = buffer;
            followedDuration = length;
        }
        auto const* entries = sequence.current();
        auto* stretcher = stretching ? stretchers.current() : nullptr;
        if (ctx.numInputChannels == 0 || entries == nullptr || entries->empty() || buffer == nullptr || buffer->numFrames() == 0 ||
            buffer->numChannels() == 0 || ! (length > 0.0) || (stretching && stretcher == nullptr))
            return;

        readers.follow(*entries, static_cast<double>(ctx.inputData[0][0]), length, buffer->numFrames());
        std::size_t const played = everyChannel ? buffer->numChannels() : 1;

        if (stretcher == nullptr)
        {
            readers.render(*buffer, ctx.outputData, std::min(played, ctx.numOutputChannels), ctx.numSamples);
            return;
        }
        auto const sourceFrames = stretcher->sourceFramesFor(ctx.numSamples);
        auto* const* source = stretcher->input();
        for (std::size_t c = 0; c < stretcher->numChannels(); ++c)
            fill(source[c], sourceFrames, 0.0f);
        readers.render(*buffer, source, std::min(played, stretcher->numChannels()), sourceFrames);
        stretcher->process(sourceFrames, ctx.outputData, ctx.numOutputChannels, ctx.numSamples);
    }

private:
    // The single-channel nodes' fades, as the reference renders them at any rate.
    static constexpr double singleChannelFadeFrames = 50.0;

    /** Message thread: a stretcher for the current buffer's channels, stretch and shift, unless
        the one handed over last already fits (setting one up takes a while); 9 when its memory
        or its work would go beyond the runtime's budget. */
    int publishStretcher()
    {
        StretchSettings const wanted {bufferChannels, stretch, shift};
        if (! stretching || bufferChannels == 0 || wanted == published)
            return ReturnCode::Ok;
        auto reservation = memory.reserve(SampleStretcher::bytesFor(bufferChannels, getSampleRate(), getBlockSize()));
        // The node renders one stretcher at a time: its work replaces the last one's.
        if (! reservation || ! workBudget.replace(heldWork, work::stretcherWork(bufferChannels, stretch * std::pow(2.0, shift / 12.0))))
            return ReturnCode::LimitExceeded;
        auto held = std::make_shared<BudgetedStretcher>(std::move(*reservation), bufferChannels, getSampleRate(), getBlockSize(), stretch, shift);
        if (stretchers.publish(std::shared_ptr<SampleStretcher>(held, &held->stretcher)))
            published = wanted;
        return ReturnCode::Ok;
    }

    /** A stretcher with the memory it holds of the budget. */
    struct BudgetedStretcher
    {
        template <typename... Args>
        explicit BudgetedStretcher(FrameReservation bytesHeld, Args... args) : reservation(std::move(bytesHeld)), stretcher(args...)
        {
        }

        FrameReservation reservation;
        SampleStretcher stretcher;
    };

    struct StretchSettings
    {
        std::size_t channels = 0;
        double stretch = 1.0;
        double shift = 0.0;
        bool operator==(StretchSettings const&) const = default;
    };

    AudioThreadHandoff<AudioBufferResource> sampleBuffer;
    AudioThreadHandoff<TimedValues> sequence;
    AudioThreadHandoff<SampleStretcher, SampleStretcher> stretchers;
    std::atomic<double> duration {0.0};

    // Message thread.
    FrameBudget& memory;
    FrameBudget& workBudget;
    std::optional<FrameReservation> heldWork; // of workBudget: the latest stretcher's
    std::size_t bufferChannels = 0;
    double stretch = 1.0;
    double shift = 0.0;
    StretchSettings published;

    // Audio thread.
    AudioBufferResource const* playing = nullptr;
    double followedDuration = 0.0;
    SequencedReaders readers;
};

} // namespace elem::nodes
