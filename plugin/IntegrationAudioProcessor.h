#pragma once

#include "plugin/RevuraFolder.h"
#include "plugin/async/SafeCallAsync.h"
#include "plugin/async/Timer.h"
#include "plugin/messaging/EventBus.h"
#include "plugin/messaging/MessageBus.h"
#include "plugin/messaging/Signal.h"
#include "plugin/webview/WebView.h"

#include "bindings/downloads/FileDownloader.h"
#include "bindings/tokens/SecureTokenStore.h"
#include "engine/ElementaryAudioEngine.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <nlohmann/json.hpp>

#include <any>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <string_view>

namespace revura
{

/** The audio processor of both plug-ins.

    Everything that differs between the deliverables comes in one Configuration, filled by the
    plug-in's entry point. The processor owns every per-instance object (state, token store, web
    view holder, engine, downloader, thread pool, timers, signals) and is how the editor, the page
    functions and the update manager reach them.

    Threads: processBlock runs on the host's audio thread and touches only the engine. The other
    host callbacks (prepareToPlay, releaseResources, state, track properties, layouts, editor)
    come on the host's UI thread. Under JUCE's VST3 wrapper on Linux that is not always the
    plug-in's own message thread (which runs the timers and posted calls), so whatever they hand
    to message-thread-only parts (the event bus, the view) goes through callNowOrAsync. All other
    operations run on the message thread; pool jobs reach it through callAsync.
*/
class IntegrationAudioProcessor : public juce::AudioProcessor
{
public:
    using EditorFactory = std::function<juce::AudioProcessorEditor* (IntegrationAudioProcessor&)>;
    using ExtraWebViewBindings = std::function<void (PageView&, IntegrationAudioProcessor&)>;
    using SharedWebViewBindings = std::function<void (PageView&, IntegrationAudioProcessor&)>;
    /** A job for the "Pool" threads. It must end soon after `stop` is requested (every wait it
        makes observes it), because the processor's destruction waits for it. */
    using BackgroundJob = std::function<void (const std::stop_token& stop)>;

    /** The construction record; moved into the processor. The string views must point at text
        that lives as long as the module.
    */
    struct Configuration
    {
        std::shared_ptr<EventBus> eventBus;
        std::shared_ptr<juce::VST3ClientExtensions> vst3ClientExtensions;
        bool persistState = true;
        juce::File dataDirectory;
        std::string_view pluginName;
        std::string_view pluginVersion;
        ExtraWebViewBindings extraWebViewBindings;
        EditorFactory editorFactory;
        bool clearGraphOnWebViewDestroy = false;
        std::string initialGraphState;
        bool allowMonoLayout = false;
        /** Binds the page functions both plug-ins share, first on every new view. The plug-in
            target wires in the page-function library here, so the core does not link it. */
        SharedWebViewBindings sharedWebViewBindings;
        /** Offer an editor only where an X display is named (DISPLAY set): in a headless host
            there is no window to show the page in. Tests whose editors never go on screen
            clear it. */
        bool editorNeedsDisplay = true;
    };

    explicit IntegrationAudioProcessor (Configuration&& configuration);
    ~IntegrationAudioProcessor() override;

    //==============================================================================
    const juce::String getName() const override;
    void prepareToPlay (double sampleRate, int samplesPerBlock) override;
    void releaseResources() override;
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    void processBlock (juce::AudioBuffer<double>& buffer, juce::MidiBuffer& midi) override;
    double getTailLengthSeconds() const override;
    bool acceptsMidi() const override;
    bool producesMidi() const override;

    int getNumPrograms() override;
    int getCurrentProgram() override;
    void setCurrentProgram (int index) override;
    const juce::String getProgramName (int index) override;
    void changeProgramName (int index, const juce::String& newName) override;

    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override;

    void getStateInformation (juce::MemoryBlock& destination) override;
    void setStateInformation (const void* data, int sizeInBytes) override;

    /** The record's VST3 client extensions (none in either plug-in). JUCE 7 finds extensions by
        casting the processor, so this is informational only.
    */
    juce::VST3ClientExtensions* getVST3ClientExtensions() const noexcept;
    void updateTrackProperties (const TrackProperties& properties) override;
    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

    //==============================================================================
    SecureTokenStore& getTokenStore() noexcept { return tokenStore; }
    std::shared_ptr<EventBus> getEventBus() const { return eventBus; }
    bool callAsync (std::function<void()> function) const;

    void notifyAuthCredentialsChanged (const std::string& credentials);
    [[nodiscard]] SignalConnection onAuthCredentialsChanged (std::function<void (std::string)> slot);
    [[nodiscard]] SignalConnection onWebViewCreated (std::function<void (PageView&)> slot);
    [[nodiscard]] SignalConnection onWebViewDestroyed (std::function<void()> slot);
    /** The slot runs when the view's helper process has ended on its own (its window is gone). */
    [[nodiscard]] SignalConnection onWebViewHelperExited (std::function<void()> slot);

    /** Creates the page's view when none exists, and subscribes an observer that evaluates the
        event bus's page scripts in that view for as long as it lives.
    */
    void createWebViewIfNeeded();
    /** Destroys the view; the main plug-in then forgets its graph and falls silent. */
    void destroyWebView();
    bool isWebViewReady() const;
    std::uint64_t getWebViewNativeHandle() const;
    WebView& getWebView() noexcept { return webView; }
    SafeWebViewCallback makeSafeWebViewCallback (PageView::Reply reply) const;

    /** Runs the job once on a "Pool" thread. Its stop token is requested when the processor is
        destroyed, which then waits for the job to end before anything else goes. */
    void runInBackground (BackgroundJob job);
    void downloadFile (DownloadRequest request);

    std::int32_t applyInstructions (const std::string& json);
    void addAudioResource (const std::string& name, PlanarAudio audio, AudioResourceBudget::Share share = {});
    /** The budget the samples of this instance's loaded resources and renders are held against. */
    AudioResourceBudget& getAudioResourceBudget() noexcept;
    bool hasAudioResource (const std::string& name) const;
    std::optional<double> getAudioResourceDuration (const std::string& name) const;
    void pruneAudioResources();
    std::set<std::int32_t> gcRuntime();
    void resetRuntime();

    void setMacClipboardShortcutsEnabled (bool enabled);
    juce::File getDataDirectory() const;

    std::optional<std::string> getRevuraFolderPath() const;
    void setRevuraFolder (RevuraFolderHandle folder);
    void clearRevuraFolder();

    //==============================================================================
    // The page's application state and saved graph, kept in the host's project.
    std::string getAppStateJson();
    void sendStateToUI();
    void updateAppState (const std::string& key, const std::string& valueJsonText);
    void setGraphState (const std::string& graph);
    void reapplyGraphState();
    void dispatchTrackInfoToUI();

    /** The remembered editor size; the Listener's entry point sets 400 by 400. */
    juce::Rectangle<int> editorBounds { 0, 0, 420, 720 };

private:
    static constexpr int messagePumpIntervalMs = 16;
    static constexpr int backgroundJobStopTimeoutMs = 5000;
    static constexpr const char* javascriptEvalTopic = "javascript-eval-requested";

    static BusesProperties makeStereoBuses();
    bool canShowWindows() const;
    void onWebViewCreatedSlot (PageView& view);
    void publishStateJson (const std::string& json);
    void publishScript (std::string script);
    void pumpMessages();
    void handleMessageBus();
    void stopMessageThreadWork();

    const bool allowMonoLayout;
    const bool editorNeedsDisplay;
    const bool persistState;
    const bool clearGraphOnWebViewDestroy;
    nlohmann::json stateJson;
    std::string savedGraphState;
    std::mutex stateMutex;
    juce::File dataDirectory;
    SecureTokenStore tokenStore;
    std::shared_ptr<MessageBus> messageBus;
    std::shared_ptr<juce::VST3ClientExtensions> vst3ClientExtensions;
    EditorFactory editorFactory;
    std::shared_ptr<EventBus> eventBus;
    double sampleRate = 0.0;
    std::int32_t blockSize = 0;
    WebView webView;
    SharedWebViewBindings sharedWebViewBindings;
    ExtraWebViewBindings extraWebViewBindings;
    SignalConnection webViewCreatedConnection;
    Signal<std::string> authCredentialsChanged;
    FileDownloader fileDownloader;
    ElementaryAudioEngine engine;
    SafeCallAsync aliveFlag;
    std::string trackName;
    std::uint32_t trackColour = 0;
    std::optional<RevuraFolderHandle> revuraFolder;
    std::stop_source backgroundStop;
    juce::ThreadPool threadPool;

    // Built last, so it starts only once every member it reaches exists, and stopped first by
    // the destructor (together with the posted calls): JUCE's VST3 wrapper on Linux constructs
    // and destroys processors on the host's thread while the plug-in's message thread keeps
    // firing timers and posted calls.
    Timer messagePumpTimer;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (IntegrationAudioProcessor)
};

} // namespace revura
