#pragma once

#include "GObjectPtr.h"
#include "revura/browser/Messages.h"

#include <cstdint>
#include <unordered_map>
#include <webkit2/webkit2.h>

namespace revura::webview
{

/** Requests under the private origin that wait for the plug-in's answer, by request id.

    Each holds a reference to WebKit's request until it is finished, with the answer's bytes or
    with a "not found" error (the page then sees the request fail). Answers for unknown ids (a
    request already finished, or an id the plug-in made up) are ignored.

    Threading: the GTK main thread only.
*/
class PendingResourceRequests
{
public:
    /** Keeps the request and returns the id to send to the plug-in. */
    std::uint64_t add (WebKitURISchemeRequest* request);

    void finish (browser::command::ResourceAnswer&& answer);

    /** Fails a request that cannot be forwarded (it is not under the private origin). */
    static void failNotFound (WebKitURISchemeRequest* request);

private:
    std::uint64_t nextId = 1;
    std::unordered_map<std::uint64_t, GObjectPtr<WebKitURISchemeRequest>> waiting;
};

} // namespace revura::webview
