#include "IntegrationAudioProcessorEditor.h"

#include "XErrorTrap.h"
#include "plugin/IntegrationAudioProcessor.h"
#include "plugin/webview/JsCall.h"

namespace revura
{

IntegrationAudioProcessorEditor::IntegrationAudioProcessorEditor (IntegrationAudioProcessor& processorIn, Configuration configurationIn)
    : juce::AudioProcessorEditor (processorIn),
      processor (processorIn),
      configuration (std::move (configurationIn))
{
    webViewCreatedConnection = std::make_unique<SignalConnection> (
        processor.onWebViewCreated ([this] (PageView& view) { attachWebView (view.nativeWindow()); }));
    webViewDestroyedConnection = processor.onWebViewDestroyed ([this] { detachWebView(); });
    webViewHelperExitedConnection = processor.onWebViewHelperExited ([this] { detachWebView(); });

    if (! configuration.resizable)
        setSize (processor.editorBounds.getWidth(), processor.editorBounds.getHeight());
    setResizable (configuration.resizable, false);
    if (configuration.hasLimits)
        setResizeLimits (configuration.minWidth, configuration.minHeight, configuration.maxWidth, configuration.maxHeight);
}

IntegrationAudioProcessorEditor::~IntegrationAudioProcessorEditor()
{
    processor.resetRuntime();
    processor.getWebView().evaluateJavascript (buildJsCall ("__editorDestroyed__", ""));
    processor.destroyWebView();
    webViewCreatedConnection.reset();

    if (configuration.recreateWebViewOnClose)
        processor.createWebViewIfNeeded();

    detachWebView();
    webViewHelperExitedConnection.disconnect();
    webViewDestroyedConnection.disconnect();
}

void IntegrationAudioProcessorEditor::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (18, 18, 20));
}

void IntegrationAudioProcessorEditor::resized()
{
    processor.editorBounds = getLocalBounds();
    if (hwndHost != nullptr)
    {
        const XErrorTrap trap;
        hwndHost->setBounds (getLocalBounds());
    }
}

void IntegrationAudioProcessorEditor::parentSizeChanged()
{
    if (configuration.followParentSize)
        if (auto* parent = getParentComponent())
            setSize (parent->getWidth(), parent->getHeight());
}

// JUCE's VST3 wrapper makes the editor before the host has given it a window, so the view (and
// its helper process) waits until the editor first sits on a peer.
void IntegrationAudioProcessorEditor::parentHierarchyChanged()
{
    juce::AudioProcessorEditor::parentHierarchyChanged();
    if (webViewRequested || getPeer() == nullptr)
        return;

    webViewRequested = true;
    if (juce::MessageManager::getInstance()->isThisTheMessageThread())
        openWebView();
    else
        juce::MessageManager::callAsync ([editor = juce::WeakReference<IntegrationAudioProcessorEditor> (this)]
        {
            if (editor != nullptr)
                editor->openWebView();
        });
}

void IntegrationAudioProcessorEditor::openWebView()
{
    XErrorTrap::trapWindowTreeQueries();
    if (processor.isWebViewReady())
        attachWebView (processor.getWebViewNativeHandle());
    else
        processor.createWebViewIfNeeded();

    // With a view present the runtime is rebuilt without the saved graph: the page sends its own.
    processor.reapplyGraphState();
}

void IntegrationAudioProcessorEditor::attachWebView (std::uint64_t nativeWindow)
{
    if (nativeWindow == 0)
        return;

    const XErrorTrap trap;
    hwndHost = std::make_unique<EmbeddedPageHost> (nativeWindow);
    addAndMakeVisible (hwndHost.get(), -1);
    hwndHost->setBounds (getLocalBounds());

    // The page's window is shown once the helper has mapped it; until then it cannot take the
    // focus (the server would refuse it with BadMatch), and the page asks for it later itself.
    if (auto* peer = getPeer(); peer != nullptr && trap.isViewable (nativeWindow))
        peer->grabFocus();
}

void IntegrationAudioProcessorEditor::detachWebView()
{
    if (hwndHost == nullptr)
        return;

    // Giving the window back unmaps it before the helper is told to quit (the view is released
    // after this slot), so the helper never destroys a window that the host may still ask about.
    const XErrorTrap trap;
    hwndHost->setVisible (false);
    removeChildComponent (hwndHost.get());
    hwndHost.reset();
}

} // namespace revura
