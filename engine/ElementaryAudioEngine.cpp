// The engine's message side: rebuilds with the runtime pool and hand-over, the pump, instruction
// batches and shared audio resources. The audio callback is in EngineAudioCallback.cpp.
#include "ElementaryAudioEngine.h"

#include "engine/BudgetedAudioResource.h"
#include "engine/PageEventDocuments.h"
#include "engine/nodes/NodeFamilies.h"
#include "plugin/logging/Logging.h"
#include "plugin/webview/JsCall.h"
#include "plugin/webview/WebView.h"

#include "elem/JSON.h"
#include "elem/ReturnCode.h"
#include "elem/SharedResource.h"

#include <atomic>
#include <exception>
#include <variant>

namespace revura
{

ElementaryAudioEngine::ElementaryAudioEngine (WebView& webViewIn)
    : webView (webViewIn)
{
    // Reserving once here means filling the vector up to maxBlockMidiEvents does not allocate.
    chunkInputEvents.reserve (maxBlockMidiEvents);
}

ElementaryAudioEngine::~ElementaryAudioEngine()
{
    // Queued calls capture this and use webView, so safeCalls is invalidated before any member is
    // destroyed.
    safeCalls.invalidate();
}

void ElementaryAudioEngine::prepare (double sampleRateIn, std::int32_t blockSizeIn)
{
    const std::lock_guard lock (engineMutex);
    sampleRate = sampleRateIn;
    blockSize = blockSizeIn;
    // A negative block size becomes 0 samples. The buffers are resized only when the channel count
    // or length differs, so repeated calls with the same size keep them.
    const auto samples = std::max (blockSizeIn, 0);
    for (auto* work : { &inputWorkBuffer, &outputWorkBuffer })
        if (work->getNumChannels() != 2 || work->getNumSamples() != samples)
            work->setSize (2, samples);
}

//==============================================================================
void ElementaryAudioEngine::rebuildElemRuntime (const std::string& storedInstructions, bool webViewPresent)
{
    const std::lock_guard lock (engineMutex);

    // Each rebuild makes a new runtime. currentRuntime is only a weak reference; ownership stays
    // with the pool and whatever the hand-over delivers to.
    auto runtime = acquireRuntime();
    currentRuntime = runtime;
    // The stored durations describe the previous runtime's resources, so they are cleared along
    // with it.
    resourceDurations.clear();

    // Nodes are registered on the new runtime before any stored instructions are applied to it.
    const auto add = registrarFor (*runtime);
    BasicElementaryAudioNodes::forEach (add, newUserAudioCaptureFile);
    PluginElementaryNodes::forEach (add);
    IPCElementaryNodes::forEach (add, statusBroadcaster);

    // Stored instructions are replayed here only when no web view is present; the page is notified
    // of every rebuild through the async call.
    if (! webViewPresent && ! storedInstructions.empty())
        applyStoredInstructions (*runtime, storedInstructions);

    safeCalls.callAsync ([this] { webView.evaluateJavascript (buildJsCall ("__didRebuildElemRuntime__", "")); });
    // The hand-over comes last, so the runtime is fully set up before it leaves this thread.
    handOver (std::move (runtime));
}

ElementaryAudioEngine::RuntimePtr ElementaryAudioEngine::acquireRuntime()
{
    auto runtime = std::make_shared<Runtime<float>> (sampleRate, blockSize);
    registerCustomNodes (*runtime);

    // An entry whose count is 1 is held only by the pool, so its slot is reused and the old
    // runtime is freed here on the message thread.
    for (auto& entry : runtimePool)
        if (entry.use_count() == 1)
        {
            entry = runtime; // the count's acquire-release drop orders the audio thread's last use first
            return runtime;
        }

    // With no free slot the pool grows by one.
    runtimePool.push_back (runtime);
    return runtime;
}

void ElementaryAudioEngine::applyStoredInstructions (Runtime<float>& runtime, const std::string& storedInstructions)
{
    try
    {
        // Measured before parsing: a parsed batch takes many times its text's memory.
        auto code = runtime.checkBatchTextSize (storedInstructions.size());
        // Exceptions from parseJSON are caught below and logged, like failing return codes, so a
        // bad stored batch never escapes the rebuild.
        if (code == elem::ReturnCode::Ok)
            code = runtime.applyInstructions (elem::js::parseJSON (storedInstructions).getArray());
        if (code != elem::ReturnCode::Ok)
            logWarn (std::string ("Failed to re-apply stored graph instructions: ") + elem::ReturnCode::describe (code));
    }
    catch (const std::exception& error)
    {
        logWarn (std::string ("Failed to parse stored graph instructions: ") + error.what());
    }
}

void ElementaryAudioEngine::handOver (RuntimePtr runtime)
{
    // Anything older still waiting is superseded: the audio thread only keeps the newest anyway.
    waitingRuntime.reset();
    // When the queue is full the runtime is parked in waitingRuntime for releaseUnusedRuntimes to
    // retry. The parked copy comes from currentRuntime, which holds the same runtime, because the
    // argument was moved into push.
    if (! runtimeHandOver.push (std::move (runtime)))
        waitingRuntime = currentRuntime.lock();
}

void ElementaryAudioEngine::releaseUnusedRuntimes()
{
    if (waitingRuntime != nullptr)
    {
        auto runtime = waitingRuntime;
        // A copy is pushed so waitingRuntime still holds the runtime if the queue is full again.
        if (runtimeHandOver.push (std::move (runtime)))
            waitingRuntime.reset();
    }

    // Entries no one else holds are dropped here, so runtimes are freed on this thread.
    std::erase_if (runtimePool, [] (const RuntimePtr& runtime) {
        return runtime.use_count() == 1; // erasing drops the count with acquire-release
    });
}

std::size_t ElementaryAudioEngine::getPoolSize() const
{
    const std::lock_guard lock (engineMutex);
    return runtimePool.size();
}

//==============================================================================
void ElementaryAudioEngine::pumpOutgoingEvents()
{
    std::vector<QueuedEvent> events;
    bool hadRuntime = false;
    {
        const std::lock_guard lock (engineMutex);
        // Events are collected under the lock; the web view calls come after the lock is released.
        if (const auto runtime = currentRuntime.lock())
        {
            hadRuntime = true;
            runtime->processQueuedEvents ([&events] (const std::string& type, elem::js::Value payload) {
                events.push_back ({ type, std::move (payload) });
            });
        }
    }

    statusBroadcaster.drain ([&events] (const std::string& type, const elem::js::Value& payload) {
        events.push_back ({ type, payload });
    });

    // While a runtime exists the page is called on every pump, even with no events; without one it
    // is called only when the status broadcaster supplied events.
    if (hadRuntime || ! events.empty())
        webView.evaluateJavascript (buildJsCall ("__receiveQueuedEvents__", toJsTemplateLiteral (printEventDocument (events))));

    std::vector<HostMidiEvent> notes;
    HostMidiEvent note;
    // The queue is drained completely on each pump.
    while (uiMidiEvents.pop (note))
        notes.push_back (note);
    if (! notes.empty())
        webView.evaluateJavascript (buildJsCall ("__receiveMidiEventBatch__", printNoteBatch (notes)));

    if (nonFiniteOutput.takeUnreported() != nullptr)
        logWarn ("The audio graph produced NaN or infinite samples; the host received silence in their place");

    // Running at the end of each pump also retries a parked hand-over.
    const std::lock_guard lock (engineMutex);
    releaseUnusedRuntimes();
}

std::int32_t ElementaryAudioEngine::applyInstructions (const std::string& json)
{
    const std::lock_guard lock (engineMutex);
    const auto runtime = currentRuntime.lock();
    // Returns -1 without a runtime; otherwise the runtime's return code.
    if (runtime == nullptr)
        return -1;

    // Measured before parsing: a parsed batch takes many times its text's memory.
    if (const auto code = runtime->checkBatchTextSize (json.size()); code != elem::ReturnCode::Ok)
        return code;
    // Unlike applyStoredInstructions, nothing here catches what parseJSON throws.
    return runtime->applyInstructions (elem::js::parseJSON (json).getArray());
}

//==============================================================================
void ElementaryAudioEngine::addAudioResource (const std::string& name, PlanarAudio audio, AudioResourceBudget::Share share)
{
    const std::lock_guard lock (engineMutex);
    const auto runtime = currentRuntime.lock();
    // With no runtime the audio and its share are dropped on return, which gives the bytes back to
    // the budget.
    if (runtime == nullptr)
        return;
    const auto frames = audio.numFrames;
    // A name already present keeps its first samples; the new audio and its share are dropped at
    // once. The duration is still updated from the new frame count, e.g. 88200 frames at 44100 Hz
    // give 2.0 seconds.
    if (! runtime->getSharedResources().has (name))
        runtime->addSharedResource (name, makeBudgetedResource (std::move (audio), std::move (share)));
    resourceDurations[name] = static_cast<double> (frames) / sampleRate;
}

bool ElementaryAudioEngine::hasAudioResource (const std::string& name) const
{
    const std::lock_guard lock (engineMutex);
    const auto runtime = currentRuntime.lock();
    return runtime != nullptr && runtime->getSharedResources().has (name);
}

// Only resources added since the last rebuild have a duration.
std::optional<double> ElementaryAudioEngine::getAudioResourceDuration (const std::string& name) const
{
    const std::lock_guard lock (engineMutex);
    const auto entry = resourceDurations.find (name);
    if (entry == resourceDurations.end())
        return std::nullopt;
    return entry->second;
}

void ElementaryAudioEngine::pruneAudioResources()
{
    // A pruned resource returns its share only once the last runtime or node holding it lets go.
    const std::lock_guard lock (engineMutex);
    if (const auto runtime = currentRuntime.lock())
        runtime->pruneSharedResources();
}

void ElementaryAudioEngine::resetRuntime()
{
    const std::lock_guard lock (engineMutex);
    if (const auto runtime = currentRuntime.lock())
        runtime->reset();
}

std::set<std::int32_t> ElementaryAudioEngine::gcRuntime()
{
    const std::lock_guard lock (engineMutex);
    if (const auto runtime = currentRuntime.lock())
        return runtime->gc();
    return {};
}

} // namespace revura
