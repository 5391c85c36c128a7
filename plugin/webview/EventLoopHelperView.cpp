/*
 * Registers the helper view's event descriptor with JUCE's Linux event loop, which then calls
 * processIncoming when input arrives. The derived destructor runs before the base one, so the
 * callback is removed before the helper is torn down.
 */
#include "EventLoopHelperView.h"

#include <juce_events/juce_events.h>

namespace revura
{

EventLoopHelperView::EventLoopHelperView (const std::string& helperPath, const browser::BrowserViewOptions& options, browser::BrowserViewCallbacks callbacks)
    : HelperBrowserView (helperPath, options, std::move (callbacks))
{
    juce::LinuxEventLoop::registerFdCallback (eventFd(), [this] (int) { processIncoming(); });
}

EventLoopHelperView::~EventLoopHelperView()
{
    juce::LinuxEventLoop::unregisterFdCallback (eventFd());
}

} // namespace revura
