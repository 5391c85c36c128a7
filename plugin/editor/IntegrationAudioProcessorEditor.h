#pragma once

#include "EmbeddedPageHost.h"
#include "plugin/messaging/EventBus.h"
#include "plugin/messaging/SignalConnection.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_extra/juce_gui_extra.h>

#include <cstdint>
#include <memory>

namespace revura
{

class IntegrationAudioProcessor;

/** The plug-in window: the processor's page, and nothing of its own.

    When the window first sits on a native peer it has the processor create its view (or takes
    the view an earlier window left being created) and, once the view's window exists, embeds it
    (XEmbed) over the whole editor. Its size is the processor's remembered one and follows every
    change. Closing it tells the page (__editorDestroyed__), then destroys the view with the
    embedded window taken out first, so the helper's window goes only after the editor has
    given it back. When the helper ends on its own, its window is taken out at once. No X
    request about the helper's window can raise an X error in the host: those that race with
    the helper's end run inside an XErrorTrap, and the focus goes to that window only while it
    is viewable.

    @code
    return new IntegrationAudioProcessorEditor (processor, { bus, false, false, 420, 700, 2000, 1280, true, false });
    @endcode

    Threads: message thread only. The view is created on the message thread even when the host
    attaches the window from another one, because the helper process is bound to the thread
    that starts it.
*/
class IntegrationAudioProcessorEditor final : public juce::AudioProcessorEditor
{
public:
    struct Configuration
    {
        std::weak_ptr<EventBus> eventBus;
        bool resizable = false;
        bool followParentSize = false;
        std::int32_t minWidth = 0;
        std::int32_t minHeight = 0;
        std::int32_t maxWidth = 0;
        std::int32_t maxHeight = 0;
        bool hasLimits = false;
        bool recreateWebViewOnClose = false;
    };

    IntegrationAudioProcessorEditor (IntegrationAudioProcessor& processor, Configuration configuration);
    ~IntegrationAudioProcessorEditor() override;

    void paint (juce::Graphics& g) override;
    void resized() override;
    void parentSizeChanged() override;
    void parentHierarchyChanged() override;

    void attachWebView (std::uint64_t nativeWindow);

    /** The embedded page window's host component; null while nothing is embedded. */
    juce::Component* getWebViewHost() const noexcept { return hwndHost.get(); }

private:
    void openWebView();
    void detachWebView();

    IntegrationAudioProcessor& processor;
    std::unique_ptr<SignalConnection> webViewCreatedConnection;
    SignalConnection webViewDestroyedConnection;
    SignalConnection webViewHelperExitedConnection;
    const Configuration configuration;
    bool webViewRequested = false;

    // JUCE's XEmbed host cannot let go of a client window, so it is made per view and deleted
    // when the view goes.
    std::unique_ptr<EmbeddedPageHost> hwndHost;

    JUCE_DECLARE_WEAK_REFERENCEABLE (IntegrationAudioProcessorEditor)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (IntegrationAudioProcessorEditor)
};

} // namespace revura
