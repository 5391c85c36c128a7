#pragma once

#include "engine/AudioResourceBudget.h"
#include "engine/HostMidiEvent.h"
#include "engine/IPCStatusBroadcaster.h"
#include "engine/NonFiniteOutput.h"
#include "engine/PlanarAudio.h"
#include "engine/Runtime.h"
#include "plugin/async/SafeCallAsync.h"

#include "elem/BlockEventList.h"
#include "elem/SharedResource.h"
#include "elem/SingleWriterSingleReaderQueue.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

namespace revura
{

class WebView;

/** The processor's audio engine: it owns the audio-graph runtimes and renders the host's blocks.

    Every rebuild makes a fresh runtime with the program's node types, hands it to the audio
    thread through a small ring and keeps it in a pool; the pump destroys pooled runtimes once
    nothing else holds them, so the audio thread never frees a runtime. The page's instruction
    batches go to the newest runtime. The audio callback turns the host's MIDI into the graph's
    input events, passes the host's transport to the graph and reports played notes back to
    the page through a ring that the pump empties every 16 ms.

    Threads:
    - process: the host's audio thread only; no lock, no allocation, no free.
    - prepare and rebuildElemRuntime: the host's thread that prepares the plug-in (which need not
      be the message thread) or the message thread.
    - pumpOutgoingEvents, applyInstructions, pruneAudioResources, resetRuntime, gcRuntime: the
      message thread.
    - addAudioResource, hasAudioResource, getAudioResourceDuration: the message thread or pool
      workers.
    - getStatusBroadcaster().push: any streaming thread.
    Everything but process and the status pushes is serialised by one engine mutex, so a rebuild
    on the host's thread cannot meet the pump or a page call on the message thread.
*/
class ElementaryAudioEngine
{
public:
    /** The channel counts of the processor's main input and output buses (0 where none). */
    struct MainBusChannels
    {
        int inputs = 0;
        int outputs = 0;
    };

    static constexpr std::size_t maxBlockMidiEvents = 256;
    static constexpr std::size_t uiMidiCapacity = 64;
    static constexpr std::size_t handOverCapacity = 8;

    explicit ElementaryAudioEngine (WebView& webView);
    ~ElementaryAudioEngine();

    ElementaryAudioEngine (const ElementaryAudioEngine&) = delete;
    ElementaryAudioEngine& operator= (const ElementaryAudioEngine&) = delete;

    /** Stores the rates and sizes the work buffers; runtimes made afterwards use them. */
    void prepare (double sampleRate, std::int32_t blockSize);

    /** Renders one host block with the newest runtime handed over (silence without one or
        before prepare) in chunks of at most the prepared block size, and empties the MIDI
        buffer: the plug-in emits no MIDI. */
    void process (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi, juce::AudioPlayHead* playHead, MainBusChannels channels) noexcept;

    /** Makes the next runtime and hands it to the audio thread. Without a page the stored
        instructions are applied to it (a failure is logged); with a page, the page is told
        through "__didRebuildElemRuntime__" and sends its graph itself. */
    void rebuildElemRuntime (const std::string& storedInstructions, bool webViewPresent);

    /** Sends the page the runtime's node events and the streaming status events, then the
        notes played since the last pump, and destroys the runtimes nothing uses any more. */
    void pumpOutgoingEvents();

    /** The runtime's result code for the batch; -1 when there is no runtime; 9 (limit exceeded)
        for a text beyond the runtime's batch text limit, refused before it is parsed. Throws
        std::bad_variant_access when the text is not a JSON array; nothing is applied then. */
    std::int32_t applyInstructions (const std::string& json);

    /** Adds audio to the current runtime's shared resources under name, taking the samples over
        instead of copying them, so that a long sound loaded for the page is held once. A name
        already taken keeps its first samples (its duration becomes the new one). The share of
        the budget the samples were decoded against goes back when they go: at once for a name
        already taken, when pruned, or when the runtimes holding them are gone. */
    void addAudioResource (const std::string& name, PlanarAudio audio, AudioResourceBudget::Share share = {});
    bool hasAudioResource (const std::string& name) const;
    std::optional<double> getAudioResourceDuration (const std::string& name) const;
    void pruneAudioResources();
    void resetRuntime();
    std::set<std::int32_t> gcRuntime();

    IPCStatusBroadcaster& getStatusBroadcaster() noexcept { return statusBroadcaster; }

    /** The instance's budget for the samples of the resources it loads and renders with. */
    AudioResourceBudget& getAudioResourceBudget() noexcept { return audioResourceBudget; }

    double getSampleRate() const noexcept { return sampleRate; }
    std::int32_t getBlockSize() const noexcept { return blockSize; }

    /** How many runtimes are alive in the pool (tests and diagnostics). */
    std::size_t getPoolSize() const;

private:
    using RuntimePtr = std::shared_ptr<Runtime<float>>;

    // Message side, under engineMutex.
    RuntimePtr acquireRuntime();
    void applyStoredInstructions (Runtime<float>& runtime, const std::string& storedInstructions);
    void handOver (RuntimePtr runtime);
    void releaseUnusedRuntimes();

    // Audio side.
    void collectBlockMidi (const juce::MidiBuffer& midi) noexcept;
    void renderChunk (juce::AudioBuffer<float>& buffer, int start, int length, MainBusChannels channels, void* transport) noexcept;
    void reportPlayedNotes() noexcept;

    WebView& webView;
    AudioResourceBudget audioResourceBudget;
    juce::AudioBuffer<float> inputWorkBuffer;
    juce::AudioBuffer<float> outputWorkBuffer;
    IPCStatusBroadcaster statusBroadcaster;
    RuntimePtr audioRuntime;
    std::weak_ptr<Runtime<float>> currentRuntime;
    double sampleRate = 0.0;
    std::int32_t blockSize = 0;
    std::vector<RuntimePtr> runtimePool;
    // The newest runtime when the ring was full: handed over by a later pump, so the audio
    // thread ends up with the graph the page builds rather than an older one.
    RuntimePtr waitingRuntime;
    elem::SingleWriterSingleReaderQueue<RuntimePtr> runtimeHandOver { handOverCapacity };
    mutable std::mutex engineMutex;
    std::unordered_map<std::string, double> resourceDurations;
    std::array<HostMidiEvent, maxBlockMidiEvents> blockMidiEvents {};
    std::size_t blockMidiEventCount = 0;
    elem::SingleWriterSingleReaderQueue<HostMidiEvent> uiMidiEvents { uiMidiCapacity };
    // A chunk's event lists, reserved up front so that a chunk carrying all of a block's events
    // needs no allocation on the audio thread.
    elem::BlockEventList chunkInputEvents;
    elem::BlockEventList chunkOutputEvents;
    NonFiniteOutputReport nonFiniteOutput;
    SafeCallAsync safeCalls; // last, so posted calls become no-ops before anything else goes
};

} // namespace revura
