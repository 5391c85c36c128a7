#pragma once

#include "PageView.h"

#include <memory>
#include <mutex>
#include <string>

namespace revura
{

/** A page function's reply that may be given from any thread, once.

    The reply is posted to the message thread and given there only while the view that was
    current when the callback was made still exists; otherwise it is dropped. The first reply
    wins: later replies, also through copies of the callback, do nothing.

    @code
    auto callback = processor.makeSafeWebViewCallback (std::move (reply));
    processor.runInBackground ([callback] { callback.reply (readSlowThing()); });
    @endcode

    Threads: reply and replyError from any thread; the reply function runs on the message thread.
*/
class SafeWebViewCallback
{
public:
    SafeWebViewCallback (PageView::Reply reply, std::weak_ptr<PageView> view);

    void reply (nlohmann::json value) const;
    void replyError (std::string error) const;

private:
    void _replyAsync (nlohmann::json value, std::string error) const;

    // Shared by the copies, so that the call is answered once whichever copy answers.
    struct Shared
    {
        std::mutex mutex;
        PageView::Reply reply;
        std::weak_ptr<PageView> view;
    };
    std::shared_ptr<Shared> shared;
};

} // namespace revura
