/*
 * Lets a page-function reply be given from any thread: the first caller takes the reply under a
 * mutex and posts it to the message thread.
 */
#include "SafeWebViewCallback.h"

#include <juce_events/juce_events.h>

namespace revura
{

SafeWebViewCallback::SafeWebViewCallback (PageView::Reply replyIn, std::weak_ptr<PageView> viewIn)
    : shared (std::make_shared<Shared>())
{
    shared->reply = std::move (replyIn);
    shared->view = std::move (viewIn);
}

void SafeWebViewCallback::reply (nlohmann::json value) const
{
    _replyAsync (std::move (value), {});
}

void SafeWebViewCallback::replyError (std::string error) const
{
    _replyAsync ({}, std::move (error));
}

void SafeWebViewCallback::_replyAsync (nlohmann::json value, std::string error) const
{
    PageView::Reply replyNow;
    std::weak_ptr<PageView> view;
    {
        const std::lock_guard lock (shared->mutex);
        // The first caller empties the reply, so every later call through any copy returns here.
        if (! shared->reply)
            return;
        replyNow = std::exchange (shared->reply, nullptr);
        view = std::move (shared->view);
    }

    juce::MessageManager::callAsync ([value = std::move (value), error = std::move (error), replyNow = std::move (replyNow), view = std::move (view)]
    {
        // Checked when the posted call runs, so the reply runs only while the view still exists.
        if (! view.expired())
            replyNow (value, error);
    });
}

} // namespace revura
