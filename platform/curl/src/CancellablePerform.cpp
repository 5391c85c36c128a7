/*
 * Drives the easy handle through a private multi handle so that the wait can be woken. The loop
 * performs, returns the handle's result once nothing is running, checks for a stop request, then
 * polls for up to a second. A stop_callback wakes the poll when stop is requested. The RAII
 * holders remove the easy handle and then clean up the multi handle on every return.
 */
#include "revura/curl/CancellablePerform.h"

#include <memory>

namespace revura::curl
{
namespace
{
struct MultiHandleDeleter
{
    void operator() (CURLM* handle) const noexcept { curl_multi_cleanup (handle); }
};

/** The easy handle's place in a multi handle, left again before the multi handle goes. */
class AddedHandle
{
public:
    AddedHandle (CURLM* multiIn, CURL* easyIn)
        : multi (multiIn), easy (easyIn), added (curl_multi_add_handle (multi, easy) == CURLM_OK) {}
    ~AddedHandle()
    {
        if (added)
            curl_multi_remove_handle (multi, easy);
    }
    AddedHandle (const AddedHandle&) = delete;
    AddedHandle& operator= (const AddedHandle&) = delete;

    bool ok() const noexcept { return added; }

private:
    CURLM* multi;
    CURL* easy;
    bool added;
};

CURLcode resultOf (CURLM* multi, CURL* easy, CURLcode otherwise)
{
    int queued = 0;
    // Reads every queued message, matching on the easy handle, and falls back to otherwise if no
    // done message for it turns up.
    while (const auto* message = curl_multi_info_read (multi, &queued))
        if (message->msg == CURLMSG_DONE && message->easy_handle == easy)
            return message->data.result;
    return otherwise;
}
} // namespace

CURLcode performCancellable (CURL* easy, const std::stop_token& stop)
{
    const std::unique_ptr<CURLM, MultiHandleDeleter> multi (curl_multi_init());
    if (multi == nullptr)
        return CURLE_OUT_OF_MEMORY;

    const AddedHandle added (multi.get(), easy);
    if (! added.ok())
        return CURLE_OUT_OF_MEMORY;

    // Declared after the handles, so it is gone (and no wake-up can still run) before they are.
    const std::stop_callback wake (stop, [handle = multi.get()] { curl_multi_wakeup (handle); });

    for (int running = 1;;)
    {
        if (curl_multi_perform (multi.get(), &running) != CURLM_OK)
            return CURLE_OUT_OF_MEMORY;
        if (running == 0)
            return resultOf (multi.get(), easy, CURLE_OK);
        // Checking after perform and before poll means a stop requested while perform ran is seen
        // before the next wait.
        if (stop.stop_requested())
            return CURLE_ABORTED_BY_CALLBACK;
        // Waits on no extra descriptors; the 1000 ms timeout bounds each wait even without a
        // wake-up.
        if (curl_multi_poll (multi.get(), nullptr, 0, 1000, nullptr) != CURLM_OK)
            return CURLE_OUT_OF_MEMORY;
    }
}

} // namespace revura::curl
