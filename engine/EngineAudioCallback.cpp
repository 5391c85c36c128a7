// The engine's audio side: the host's block in, rendered in chunks of the prepared block size.
// Nothing here locks, allocates or frees.
#include "ElementaryAudioEngine.h"

#include "engine/BeatClock.h"
#include "engine/HostTransportInfo.h"
#include "engine/NonFiniteOutput.h"

namespace revura
{
namespace
{
// The gain applied to both copies of a one-channel input when the main input bus is mono.
constexpr float monoInputGain = 0.70710677f;

// Masks off the channel nibble, so note-ons and note-offs on every channel match; a note-on of
// velocity 0 also counts.
bool isNoteOnOrOff (const HostMidiEvent& event) noexcept
{
    const auto kind = event.status & 0xf0;
    return kind == 0x80 || kind == 0x90;
}
} // namespace

void ElementaryAudioEngine::process (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi, juce::AudioPlayHead* playHead, MainBusChannels channels) noexcept
{
    const juce::ScopedNoDenormals noDenormals;

    // The pool keeps every runtime alive, so dropping the previous one here frees nothing.
    RuntimePtr next;
    // Drains the whole ring so only the newest runtime handed over renders; an empty ring keeps
    // the current one.
    while (runtimeHandOver.pop (next))
        audioRuntime = std::move (next);

    // blockSize stays 0 until prepare; without this check the chunk loop below, stepping by
    // blockSize, would never advance.
    if (audioRuntime == nullptr || blockSize <= 0)
    {
        buffer.clear();
        midi.clear();
        return;
    }

    // Collected once per host block; each chunk then picks out the events that fall inside it.
    collectBlockMidi (midi);

    // Read once per block; after each chunk ppqPosition moves on by that chunk's beats, so the
    // graph sees the beat at its own chunk's start.
    auto transport = readHostTransport (playHead);
    const auto numSamples = buffer.getNumSamples();
    for (int start = 0; start < numSamples; start += blockSize)
    {
        // The last chunk may be shorter: 700 samples with a block size of 512 render as chunks of
        // 512 and 188.
        const auto length = std::min (numSamples - start, static_cast<int> (blockSize));
        renderChunk (buffer, start, length, channels, &transport);
        transport.ppqPosition += samplesToBeats (length, transport.bpm, sampleRate);
    }

    // Reported after rendering, from the same events the chunks were given.
    reportPlayedNotes();
    midi.clear();
}

void ElementaryAudioEngine::collectBlockMidi (const juce::MidiBuffer& midi) noexcept
{
    // Reset every block, so no event of the previous block is seen again.
    blockMidiEventCount = 0;
    for (const auto message : midi)
    {
        // Messages longer than three bytes do not fit a HostMidiEvent and are skipped.
        if (message.numBytes > 3)
            continue;
        // The fixed array holds at most 256 events; later ones in the block are dropped, with no
        // allocation.
        if (blockMidiEventCount == maxBlockMidiEvents)
            break;

        HostMidiEvent event;
        // Bytes a message does not have are stored as 0.
        event.status = message.numBytes > 0 ? message.data[0] : 0;
        event.data1 = message.numBytes > 1 ? message.data[1] : 0;
        event.data2 = message.numBytes > 2 ? message.data[2] : 0;
        event.samplePosition = message.samplePosition;
        blockMidiEvents[blockMidiEventCount++] = event;
    }
}

void ElementaryAudioEngine::renderChunk (juce::AudioBuffer<float>& buffer, int start, int length, MainBusChannels channels, void* transport) noexcept
{
    const auto hostChannels = buffer.getNumChannels();
    // getWritePointer each time: it keeps the buffers' "is clear" flags honest.
    std::array<float*, 2> input { inputWorkBuffer.getWritePointer (0), inputWorkBuffer.getWritePointer (1) };
    std::array<float*, 2> output { outputWorkBuffer.getWritePointer (0), outputWorkBuffer.getWritePointer (1) };

    // A mono bus, or a host with one channel, feeds its left channel to both graph inputs.
    if (channels.inputs >= 1 && hostChannels >= 1)
    {
        const auto* left = buffer.getReadPointer (0, start);
        const auto* right = channels.inputs >= 2 && hostChannels >= 2 ? buffer.getReadPointer (1, start) : left;
        juce::FloatVectorOperations::copy (input[0], left, length);
        juce::FloatVectorOperations::copy (input[1], right, length);
        // The gain applies only to a mono bus, not to a stereo bus on a one-channel host buffer.
        if (channels.inputs == 1)
            for (auto* channel : input)
                juce::FloatVectorOperations::multiply (channel, monoInputGain, length);
    }
    else
    {
        // Without an input bus or host channels the graph hears silence.
        for (auto* channel : input)
            juce::FloatVectorOperations::clear (channel, length);
    }
    // The output starts from silence, so a graph that writes nothing does not replay the previous
    // chunk.
    for (auto* channel : output)
        juce::FloatVectorOperations::clear (channel, length);

    // Keeps the reserved capacity, so no allocation happens here.
    chunkInputEvents.clearKeepingCapacity();
    for (std::size_t i = 0; i < blockMidiEventCount; ++i)
    {
        const auto& event = blockMidiEvents[i];
        // The range is half-open and positions are rebased: an event at 600 in the chunk starting
        // at 512 arrives at 88.
        if (event.samplePosition >= start && event.samplePosition < start + length)
            chunkInputEvents.push_back (elem::BlockEvent (event.samplePosition - start, elem::MidiEvent { event.status, event.data1, event.data2 }));
    }
    chunkOutputEvents.clearKeepingCapacity();

    // The graph always gets two input and two output channels, whatever the bus layout.
    std::array<const float*, 2> inputRead { input[0], input[1] };
    elem::BlockContext<float> context;
    context.inputData = inputRead.data();
    context.numInputChannels = 2;
    context.outputData = output.data();
    context.numOutputChannels = 2;
    context.numSamples = static_cast<std::size_t> (length);
    // Points to the HostTransportInfo on process's stack; it is valid only during this call.
    context.userData = transport;
    context.active = true;
    context.inputEvents = &chunkInputEvents;
    context.outputEvents = &chunkOutputEvents;
    audioRuntime->process (context);

    // The host never gets a NaN or an infinity: a graph producing one plays silence there.
    bool nonFinite = false;
    // nonFinite comes second in the or, so both channels are always scanned and silenced.
    for (auto* channel : output)
        nonFinite = silenceNonFinite (channel, static_cast<std::size_t> (length)) || nonFinite;
    // Only the runtime's address is kept; the message thread reports it once per runtime.
    if (nonFinite)
        nonFiniteOutput.note (audioRuntime.get());

    if (hostChannels < 1)
        return;
    // A mono output bus gets the average of the two graph outputs in channel 0.
    if (channels.outputs == 1)
    {
        auto* mono = buffer.getWritePointer (0, start);
        juce::FloatVectorOperations::add (mono, output[0], output[1], length);
        juce::FloatVectorOperations::multiply (mono, 0.5f, length);
        return;
    }
    // Only the first two host channels are written; a one-channel host buffer gets the left
    // output.
    buffer.copyFrom (0, start, output[0], length);
    if (hostChannels >= 2)
        buffer.copyFrom (1, start, output[1], length);
}

void ElementaryAudioEngine::reportPlayedNotes() noexcept
{
    // Only note-ons and note-offs go to the page, through the 64-entry ring the pump empties.
    for (std::size_t i = 0; i < blockMidiEventCount; ++i)
        if (isNoteOnOrOff (blockMidiEvents[i]))
            uiMidiEvents.push (blockMidiEvents[i]); // a full ring drops the note
}

} // namespace revura
