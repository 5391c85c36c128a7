#pragma once

#include "revura/browser/HelperBrowserView.h"

namespace revura
{

/** A HelperBrowserView served by JUCE's event loop: its channel is registered with
    juce::LinuxEventLoop on construction and unregistered before the helper is stopped.

    Threads: the message thread (construct it there: the helper is bound to the thread that
    started it and dies with it).
*/
class EventLoopHelperView final : public browser::HelperBrowserView
{
public:
    EventLoopHelperView (const std::string& helperPath, const browser::BrowserViewOptions& options, browser::BrowserViewCallbacks callbacks);
    ~EventLoopHelperView() override;
};

} // namespace revura
