/*
 * Runs one HTTP request through libcurl and hands the body to a receiver chunk by chunk. libcurl's
 * C callbacks reach the caller's state through a Transfer: the body callback forwards each chunk
 * with the response head and catches anything the receiver throws, and the progress callback
 * aborts the transfer once a stop is requested. After the transfer, failures are sorted in a fixed
 * order into receiver errors, cancels, body-stream errors and connection errors. sendRequest
 * builds on this by collecting the body up to a size limit.
 */
#include "client/HttpRequest.h"

#include <curl/curl.h>
#include <revura/curl/CancellablePerform.h>

#include <exception>
#include <memory>
#include <mutex>
#include <string>

namespace revura::client
{
namespace
{

struct CurlHandleDeleter
{
    void operator() (CURL* handle) const noexcept { curl_easy_cleanup (handle); }
};

struct HeaderListDeleter
{
    void operator() (curl_slist* list) const noexcept { curl_slist_free_all (list); }
};

// Shared by the body and progress callbacks for one transfer; receiverError carries a receiver's
// exception back across libcurl's C code, and bodyStarted tells a broken body apart from a failed
// connection.
struct Transfer
{
    const BodyChunkReceiver* receiver = nullptr;
    CURL* handle = nullptr;
    std::stop_token cancel;
    std::exception_ptr receiverError;
    bool bodyStarted = false;
};

ResponseHead headOf (CURL* handle)
{
    ResponseHead head;
    curl_easy_getinfo (handle, CURLINFO_RESPONSE_CODE, &head.status);
    curl_off_t length = -1;
    curl_easy_getinfo (handle, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
    // libcurl reports -1 when the server announced no length, and then the head's length is left
    // unset.
    if (length >= 0)
        head.contentLength = static_cast<std::uint64_t> (length);
    return head;
}

std::size_t onBody (char* data, std::size_t size, std::size_t count, void* userData)
{
    auto& transfer = *static_cast<Transfer*> (userData);
    const auto bytes = size * count;
    try
    {
        // The head is read again for each chunk, so each receiver call sees the status of the
        // response being delivered.
        transfer.bodyStarted = true;
        (*transfer.receiver) (std::string_view (data, bytes), headOf (transfer.handle));
        return bytes;
    }
    catch (...)
    {
        transfer.receiverError = std::current_exception();
        // Returning the error code makes libcurl stop the transfer instead of letting an exception
        // unwind through C code.
        return CURL_WRITEFUNC_ERROR;
    }
}

int onProgress (void* userData, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
{
    // A non-zero return aborts the transfer with CURLE_ABORTED_BY_CALLBACK.
    return static_cast<Transfer*> (userData)->cancel.stop_requested() ? 1 : 0;
}

void initialiseCurlOnce()
{
    static std::once_flag once;
    // libcurl's global setup runs once per process, whichever thread sends the first request.
    std::call_once (once, [] { curl_global_init (CURL_GLOBAL_DEFAULT); });
}

} // namespace

ResponseHead streamRequest (const HttpRequest& request, const BodyChunkReceiver& receiver, std::stop_token cancel)
{
    // A request already stopped throws before any connection is made.
    if (cancel.stop_requested())
        throw RequestCancelled {};

    initialiseCurlOnce();
    std::unique_ptr<CURL, CurlHandleDeleter> handle (curl_easy_init());
    if (handle == nullptr)
        throw HttpError ("Unable to create the HTTP client");

    std::unique_ptr<curl_slist, HeaderListDeleter> headers;
    for (const auto& line : request.headers)
    {
        auto* extended = curl_slist_append (headers.get(), line.c_str());
        if (extended == nullptr)
            throw HttpError ("Unable to build the request headers");
        // curl_slist_append extends the list in place and returns the same head, so the old
        // pointer is released first; resetting to that same pointer would otherwise free the list
        // just extended.
        headers.release();
        headers.reset (extended);
    }

    Transfer transfer { &receiver, handle.get(), cancel, nullptr };
    CURL* h = handle.get();
    curl_easy_setopt (h, CURLOPT_URL, request.url.c_str());
    curl_easy_setopt (h, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt (h, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt (h, CURLOPT_FOLLOWLOCATION, 1L);
    // Keeps libcurl from using signals for its timeouts, which requests run on several threads
    // together need.
    curl_easy_setopt (h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt (h, CURLOPT_HTTPHEADER, headers.get());
    curl_easy_setopt (h, CURLOPT_WRITEFUNCTION, onBody);
    curl_easy_setopt (h, CURLOPT_WRITEDATA, &transfer);
    curl_easy_setopt (h, CURLOPT_XFERINFOFUNCTION, onProgress);
    curl_easy_setopt (h, CURLOPT_XFERINFODATA, &transfer);
    curl_easy_setopt (h, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt (h, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long> (request.transport.connectTimeout.count()));
    // The transfer fails once it moves fewer than lowSpeedBytes per second for lowSpeedTime.
    curl_easy_setopt (h, CURLOPT_LOW_SPEED_LIMIT, request.transport.lowSpeedBytes);
    curl_easy_setopt (h, CURLOPT_LOW_SPEED_TIME, static_cast<long> (request.transport.lowSpeedTime.count()));
    if (! request.transport.certificateAuthorities.empty())
        curl_easy_setopt (h, CURLOPT_CAINFO, request.transport.certificateAuthorities.c_str());
    if (request.method == "POST")
    {
        // libcurl reads the body from the request while the transfer runs, so the request must
        // outlive the call, which it does as a reference held for the call.
        curl_easy_setopt (h, CURLOPT_POSTFIELDS, request.body.data());
        curl_easy_setopt (h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t> (request.body.size()));
    }

    // Woken at once by a cancel request, not at the next progress tick.
    const auto result = curl::performCancellable (h, cancel);
    // A receiver's own exception is checked first so a size-limit HttpError wins over the generic
    // write error libcurl then reports.
    if (transfer.receiverError != nullptr)
        std::rethrow_exception (transfer.receiverError);
    if (result == CURLE_ABORTED_BY_CALLBACK || cancel.stop_requested())
        throw RequestCancelled {};
    if (result != CURLE_OK && transfer.bodyStarted)
        throw BodyStreamError (std::string ("error reading response body: ") + curl_easy_strerror (result));
    if (result != CURLE_OK)
        throw HttpError (std::string ("error sending request: ") + curl_easy_strerror (result));
    return headOf (h);
}

HttpResponse sendRequest (const HttpRequest& request, std::size_t maxBodyBytes, std::stop_token cancel)
{
    HttpResponse response;
    const BodyChunkReceiver keep = [&response, maxBodyBytes] (std::string_view chunk, const ResponseHead&)
    {
        // The subtraction cannot underflow because the body never grows past the limit: with a
        // limit of 10 and 8 bytes kept, a 3-byte chunk exceeds the remaining 2 and throws.
        if (chunk.size() > maxBodyBytes - response.body.size())
            throw HttpError ("error reading response body: larger than " + std::to_string (maxBodyBytes) + " bytes");
        response.body.append (chunk);
    };
    response.status = streamRequest (request, keep, std::move (cancel)).status;
    return response;
}

} // namespace revura::client
