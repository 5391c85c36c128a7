/*
 * Keeps each forwarded WebKit scheme request alive under a numeric id until the plug-in answers,
 * then completes it once. Finishing extracts the entry, so a repeated or unknown id returns
 * without touching WebKit. A found answer is handed to WebKit as a memory stream; any other answer
 * ends the request with a not-found error.
 */
#include "PendingResourceRequests.h"

#include <gio/gio.h>
#include <vector>

namespace revura::webview
{

std::uint64_t PendingResourceRequests::add (WebKitURISchemeRequest* request)
{
    // Ids start at 1 and only increase, so a finished id is not handed out again.
    const auto id = nextId++;
    waiting.emplace (id, GObjectPtr<WebKitURISchemeRequest>::retain (request));
    return id;
}

void PendingResourceRequests::failNotFound (WebKitURISchemeRequest* request)
{
    GError* error = g_error_new_literal (G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "resource not found");
    webkit_uri_scheme_request_finish_error (request, error);
    g_error_free (error);
}

void PendingResourceRequests::finish (browser::command::ResourceAnswer&& answer)
{
    auto entry = waiting.extract (answer.requestId);

    if (entry.empty())
        return;

    // The extracted node still holds the reference until this function returns, so the raw pointer
    // stays valid for the finish calls below.
    auto* request = entry.mapped().get();

    if (! answer.found)
    {
        failNotFound (request);
        return;
    }

    // The body moves into the GBytes (no copy of a possibly large resource); GLib frees it
    // when WebKit has read the stream.
    auto* body = new std::vector<std::uint8_t> (std::move (answer.body));
    auto* bytes = g_bytes_new_with_free_func (body->data(), body->size(),
                                              [] (gpointer data) { delete static_cast<std::vector<std::uint8_t>*> (data); },
                                              body);
    auto stream = GObjectPtr<GInputStream>::adopt (g_memory_input_stream_new_from_bytes (bytes));
    const auto size = static_cast<gint64> (g_bytes_get_size (bytes));
    // The stream keeps its own reference to the bytes, so dropping this one leaves the body alive
    // until the stream is freed.
    g_bytes_unref (bytes);

    const auto& mimeType = answer.mimeType.empty() ? std::string ("application/octet-stream") : answer.mimeType;
    webkit_uri_scheme_request_finish (request, stream.get(), size, mimeType.c_str());
}

} // namespace revura::webview
