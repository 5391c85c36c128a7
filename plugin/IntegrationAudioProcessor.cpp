#include "IntegrationAudioProcessor.h"

#include "plugin/DataDirectory.h"
#include "plugin/logging/Logging.h"
#include "plugin/messaging/ToastMessage.h"
#include "plugin/webview/JsCall.h"
#include "revura/desktop/DisplayEnvironment.h"
#include "revura/desktop/WindowSystemDisplay.h"

#include <string_view>
#include <utility>

namespace revura
{
namespace
{
// The page's storage and cache per host program go into the user's data and cache folders,
// under the product's folder name.
WebView makeWebViewHolder (const juce::File& dataDirectory, std::string_view name, std::string_view version)
{
    const auto host = juce::File::getSpecialLocation (juce::File::hostApplicationPath);
    const auto folders = makeWebViewFolders (dataDirectory.getFileName(), host.getFileName());
    return WebView (folders.storage.getFullPathName().toStdString(), std::string (name), std::string (version),
                    folders.cache.getFullPathName().toStdString());
}

// Validation tools get no editor; the test is deliberately case-sensitive.
bool isValidationHost()
{
    const auto hostPath = juce::File::getSpecialLocation (juce::File::hostApplicationPath).getFullPathName();
    return hostPath.contains ("auval") || hostPath.contains ("pluginval");
}

juce::File prepareLogsFolder (const juce::File& dataDirectory)
{
    auto logs = dataDirectory.getChildFile ("logs");
    if (! logs.isDirectory())
    {
        if (logs.existsAsFile())
            logs.deleteFile();
        logs.createDirectory();
    }
    return logs;
}

// The forwarding is process-wide: every later instance in the process finds it installed by the
// first one, which is expected and said once, quietly. Any other failure is an error.
void initialiseServicesLogging()
{
    static bool alreadyForwardedSaid = false;
    try
    {
        plugin_services::init_logging ("TRACE");
    }
    catch (const std::exception& error)
    {
        const auto message = std::string ("Failed to initialise the native services' logging: ") + error.what();
        if (std::string_view (error.what()) != "setting default subscriber failed")
            logError (message);
        else if (! std::exchange (alreadyForwardedSaid, true))
            logDebug (message);
    }
}
} // namespace

juce::AudioProcessor::BusesProperties IntegrationAudioProcessor::makeStereoBuses()
{
    return BusesProperties()
        .withInput ("Input", juce::AudioChannelSet::stereo(), true)
        .withOutput ("Output", juce::AudioChannelSet::stereo(), true);
}

IntegrationAudioProcessor::IntegrationAudioProcessor (Configuration&& configuration)
    : juce::AudioProcessor (makeStereoBuses()),
      allowMonoLayout (configuration.allowMonoLayout),
      editorNeedsDisplay (configuration.editorNeedsDisplay),
      persistState (configuration.persistState),
      clearGraphOnWebViewDestroy (configuration.clearGraphOnWebViewDestroy),
      savedGraphState (std::move (configuration.initialGraphState)),
      dataDirectory (configuration.dataDirectory),
      tokenStore (SecureTokenStore::file (dataDirectory.getChildFile ("info.cache"))),
      messageBus (MessageBus::getShared()),
      vst3ClientExtensions (std::move (configuration.vst3ClientExtensions)),
      editorFactory (std::move (configuration.editorFactory)),
      eventBus (std::move (configuration.eventBus)),
      webView (makeWebViewHolder (dataDirectory, configuration.pluginName, configuration.pluginVersion)),
      sharedWebViewBindings (std::move (configuration.sharedWebViewBindings)),
      extraWebViewBindings (std::move (configuration.extraWebViewBindings)),
      engine (webView),
      threadPool (juce::SystemStats::getNumCpus()),
      messagePumpTimer ([this] { pumpMessages(); }, messagePumpIntervalMs)
{
    webViewCreatedConnection = onWebViewCreated ([this] (PageView& view) { onWebViewCreatedSlot (view); });

    const auto logs = prepareLogsFolder (dataDirectory);
    setupLogging (logs.getFullPathName().toStdString());

    initialiseServicesLogging();
}

IntegrationAudioProcessor::~IntegrationAudioProcessor()
{
    // Jobs end at their next stop check, so the wait is short and JUCE never has to kill a pool
    // thread (which aborts the host). Waiting here, before anything else goes, also means no job
    // posts through the alive flag or reaches a member while they are torn down.
    backgroundStop.request_stop();
    threadPool.removeAllJobs (true, backgroundJobStopTimeoutMs);

    // The pump reaches the engine and the message bus, which would otherwise go before it.
    stopMessageThreadWork();
    messageBus.reset();
}

void IntegrationAudioProcessor::stopMessageThreadWork()
{
    const auto stop = [this] {
        messagePumpTimer.stop();
        aliveFlag.invalidate();
    };

    if (juce::MessageManager::existsAndIsCurrentThread())
    {
        stop();
        return;
    }

    // Off the message thread a tick or a posted call may be running right now; the lock waits
    // until it has ended, and nothing of this processor runs there afterwards.
    const juce::MessageManagerLock lock;
    stop();
}

//==============================================================================
const juce::String IntegrationAudioProcessor::getName() const
{
    return {};
}

void IntegrationAudioProcessor::prepareToPlay (double newSampleRate, int samplesPerBlock)
{
    sampleRate = newSampleRate;
    blockSize = samplesPerBlock;
    setRateAndBufferSizeDetails (newSampleRate, samplesPerBlock);
    engine.prepare (newSampleRate, samplesPerBlock);
    reapplyGraphState();
}

void IntegrationAudioProcessor::releaseResources()
{
    resetRuntime();
}

void IntegrationAudioProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    engine.process (buffer, midi, getPlayHead(), { getMainBusNumInputChannels(), getMainBusNumOutputChannels() });
}

void IntegrationAudioProcessor::processBlock (juce::AudioBuffer<double>&, juce::MidiBuffer&)
{
}

double IntegrationAudioProcessor::getTailLengthSeconds() const
{
    return 0.0;
}

// The main plug-in's MIDI input is the VST3 event bus of its identity, not this flag.
bool IntegrationAudioProcessor::acceptsMidi() const
{
    return false;
}

bool IntegrationAudioProcessor::producesMidi() const
{
    return false;
}

int IntegrationAudioProcessor::getNumPrograms()
{
    return 1;
}

int IntegrationAudioProcessor::getCurrentProgram()
{
    return 0;
}

void IntegrationAudioProcessor::setCurrentProgram (int)
{
}

const juce::String IntegrationAudioProcessor::getProgramName (int)
{
    return {};
}

void IntegrationAudioProcessor::changeProgramName (int, const juce::String&)
{
}

juce::AudioProcessorEditor* IntegrationAudioProcessor::createEditor()
{
    if (isValidationHost())
        return nullptr;
    if (! canShowWindows())
    {
        logError (desktop::isDisplayNamed() ? "The plug-in window cannot open: the X display went away"
                                            : "The plug-in window cannot open: no X display is named (DISPLAY is not set)");
        return nullptr;
    }
    return editorFactory (*this);
}

// Without a display there is no window to show the page in (and none is opened, see
// NoDefaultDisplay.cpp), nor once its X server went away: the host is told there is no editor
// rather than given one that fails.
bool IntegrationAudioProcessor::hasEditor() const
{
    return ! isValidationHost() && canShowWindows();
}

bool IntegrationAudioProcessor::canShowWindows() const
{
    return ! editorNeedsDisplay || (desktop::isDisplayNamed() && ! desktop::isWindowSystemDisplayLost());
}

juce::VST3ClientExtensions* IntegrationAudioProcessor::getVST3ClientExtensions() const noexcept
{
    return vst3ClientExtensions.get();
}

void IntegrationAudioProcessor::updateTrackProperties (const TrackProperties& properties)
{
    trackName = properties.name.toStdString();
    trackColour = properties.colour.getARGB();
    dispatchTrackInfoToUI();
}

bool IntegrationAudioProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto input = layouts.getMainInputChannelSet();
    if (input != layouts.getMainOutputChannelSet())
        return false;
    if (input == juce::AudioChannelSet::stereo())
        return true;
    return allowMonoLayout && input == juce::AudioChannelSet::mono();
}

//==============================================================================
bool IntegrationAudioProcessor::callAsync (std::function<void()> function) const
{
    return aliveFlag.callAsync (std::move (function));
}

void IntegrationAudioProcessor::notifyAuthCredentialsChanged (const std::string& credentials)
{
    authCredentialsChanged.emit (credentials);
}

SignalConnection IntegrationAudioProcessor::onAuthCredentialsChanged (std::function<void (std::string)> slot)
{
    return authCredentialsChanged.connect (std::move (slot));
}

SignalConnection IntegrationAudioProcessor::onWebViewCreated (std::function<void (PageView&)> slot)
{
    return webView.onCreated.connect (std::move (slot));
}

SignalConnection IntegrationAudioProcessor::onWebViewDestroyed (std::function<void()> slot)
{
    return webView.onDestroyed.connect (std::move (slot));
}

SignalConnection IntegrationAudioProcessor::onWebViewHelperExited (std::function<void()> slot)
{
    return webView.onHelperExited.connect (std::move (slot));
}

void IntegrationAudioProcessor::createWebViewIfNeeded()
{
    if (webView.isCreated())
        return;

    webView.create();
    if (! webView.isCreated())
        return;

    // The observer serves only the view it was made for: once that view is gone it removes
    // itself, even when a newer view exists (which has an observer of its own), so reopening
    // the window never multiplies the page's calls.
    eventBus->subscribe (javascriptEvalTopic, [ownView = webView.currentView()] (const std::any& value)
    {
        const auto view = ownView.lock();
        if (view == nullptr)
            return EventBus::ObserverStatus::remove;

        view->evaluateJavascript (std::any_cast<const std::string&> (value));
        return EventBus::ObserverStatus::keep;
    });
}

void IntegrationAudioProcessor::destroyWebView()
{
    webView.destroy();

    if (clearGraphOnWebViewDestroy)
    {
        {
            const std::lock_guard lock (stateMutex);
            savedGraphState.clear();
        }
        reapplyGraphState();
    }
}

bool IntegrationAudioProcessor::isWebViewReady() const
{
    return webView.isReady();
}

std::uint64_t IntegrationAudioProcessor::getWebViewNativeHandle() const
{
    return webView.nativeWindow();
}

SafeWebViewCallback IntegrationAudioProcessor::makeSafeWebViewCallback (PageView::Reply reply) const
{
    return webView.makeSafeCallback (std::move (reply));
}

void IntegrationAudioProcessor::onWebViewCreatedSlot (PageView& view)
{
    if (sharedWebViewBindings)
        sharedWebViewBindings (view, *this);

    if (extraWebViewBindings)
        extraWebViewBindings (view, *this);

    if (! trackName.empty() || juce::Colour (trackColour).getAlpha() != 0)
        dispatchTrackInfoToUI();
}

void IntegrationAudioProcessor::runInBackground (BackgroundJob job)
{
    threadPool.addJob ([job = std::move (job), stop = backgroundStop.get_token()] { job (stop); });
}

void IntegrationAudioProcessor::downloadFile (DownloadRequest request)
{
    fileDownloader.download (std::move (request));
}

std::int32_t IntegrationAudioProcessor::applyInstructions (const std::string& json)
{
    return engine.applyInstructions (json);
}

void IntegrationAudioProcessor::addAudioResource (const std::string& name, PlanarAudio audio, AudioResourceBudget::Share share)
{
    engine.addAudioResource (name, std::move (audio), std::move (share));
}

AudioResourceBudget& IntegrationAudioProcessor::getAudioResourceBudget() noexcept
{
    return engine.getAudioResourceBudget();
}

bool IntegrationAudioProcessor::hasAudioResource (const std::string& name) const
{
    return engine.hasAudioResource (name);
}

std::optional<double> IntegrationAudioProcessor::getAudioResourceDuration (const std::string& name) const
{
    return engine.getAudioResourceDuration (name);
}

void IntegrationAudioProcessor::pruneAudioResources()
{
    engine.pruneAudioResources();
}

std::set<std::int32_t> IntegrationAudioProcessor::gcRuntime()
{
    return engine.gcRuntime();
}

void IntegrationAudioProcessor::resetRuntime()
{
    engine.resetRuntime();
}

void IntegrationAudioProcessor::setMacClipboardShortcutsEnabled (bool enabled)
{
    webView.setClipboardShortcutsEnabled (enabled);
}

juce::File IntegrationAudioProcessor::getDataDirectory() const
{
    return dataDirectory;
}

std::optional<std::string> IntegrationAudioProcessor::getRevuraFolderPath() const
{
    if (! revuraFolder)
        return std::nullopt;
    return (*revuraFolder)->path();
}

void IntegrationAudioProcessor::setRevuraFolder (RevuraFolderHandle folder)
{
    revuraFolder.reset();
    revuraFolder.emplace (std::move (folder));
}

void IntegrationAudioProcessor::clearRevuraFolder()
{
    revuraFolder.reset();
}

//==============================================================================
void IntegrationAudioProcessor::pumpMessages()
{
    engine.pumpOutgoingEvents();
    handleMessageBus();
}

void IntegrationAudioProcessor::handleMessageBus()
{
    messageBus->process ([this] (const std::any& message)
    {
        const auto* toast = std::any_cast<ToastMessage> (&message);
        if (toast == nullptr)
            return false;

        const auto arguments = toJsTemplateLiteral (toast->text) + ", " + (toast->kind == 2 ? "true" : "false");
        webView.evaluateJavascript (buildJsCall ("__receiveUserFacingMessage__", arguments));
        return true;
    });
}

void IntegrationAudioProcessor::publishScript (std::string script)
{
    // The event bus belongs to the message thread; host callbacks may arrive on another one.
    aliveFlag.callNowOrAsync ([this, script = std::move (script)]
    {
        eventBus->publish (javascriptEvalTopic, script);
    });
}

} // namespace revura
