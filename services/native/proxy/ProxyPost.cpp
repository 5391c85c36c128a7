/*
 * Sends a POST through libcurl and returns the status together with the body decoded to UTF-8.
 * Each call makes a fresh easy handle, parses the URL strictly and sets every limit and option on
 * the handle. It then waits in a perform that the caller's stop token can end. Faults of the
 * process, such as a client that cannot be set up, throw std::runtime_error; faults of the
 * request, such as a bad URL or a failed transfer, throw NativeError. The form variant only turns
 * its JSON fields into a URL-encoded body before making the same post.
 */
#include "services/native/proxy/ProxyPost.h"

#include "services/native/NativeError.h"
#include "services/native/proxy/FormFields.h"
#include "services/native/proxy/ResponseText.h"

#include <curl/curl.h>
#include <revura/curl/CancellablePerform.h>

#include <memory>
#include <mutex>
#include <stdexcept>

namespace revura::services::proxy
{
namespace
{
constexpr long requestTimeLimitSeconds = 30;
constexpr long connectTimeLimitSeconds = 10;
constexpr long stallTimeLimitSeconds = 20;
constexpr long redirectLimit = 10;

struct EasyHandleDeleter { void operator() (CURL* handle) const { curl_easy_cleanup (handle); } };
struct UrlHandleDeleter { void operator() (CURLU* handle) const { curl_url_cleanup (handle); } };
struct HeaderListDeleter { void operator() (curl_slist* list) const { curl_slist_free_all (list); } };

using EasyHandle = std::unique_ptr<CURL, EasyHandleDeleter>;
using UrlHandle = std::unique_ptr<CURLU, UrlHandleDeleter>;
using HeaderList = std::unique_ptr<curl_slist, HeaderListDeleter>;

// A client that cannot be made is a fault of the process, not of the request.
EasyHandle makeClient()
{
    // libcurl's global setup runs once per process. Its result is kept, so if it failed, every
    // later call fails the same way.
    static std::once_flag globalInit;
    static CURLcode globalInitResult = CURLE_OK;
    std::call_once (globalInit, [] { globalInitResult = curl_global_init (CURL_GLOBAL_DEFAULT); });
    if (globalInitResult != CURLE_OK)
        throw std::runtime_error ("the HTTP client could not be initialised");

    EasyHandle handle (curl_easy_init());
    if (handle == nullptr)
        throw std::runtime_error ("the HTTP client could not be created");
    return handle;
}

// Parsed without guessing a scheme: a URL without one fails here, before any traffic.
UrlHandle parseUrl (std::string_view url)
{
    UrlHandle handle (curl_url());
    if (handle == nullptr)
        throw std::runtime_error ("the URL parser could not be created");
    // The parser needs a terminated string, which a view does not promise.
    const std::string text (url);
    if (const auto result = curl_url_set (handle.get(), CURLUPART_URL, text.c_str(), 0); result != CURLUE_OK)
        throw NativeError ("builder error for url (" + text + "): " + curl_url_strerror (result));
    return handle;
}

// Returning the full byte count tells libcurl every byte was taken; any other count would abort
// the transfer.
std::size_t appendToBody (char* data, std::size_t size, std::size_t count, void* body)
{
    static_cast<std::string*> (body)->append (data, size * count);
    return size * count;
}

void check (CURLcode result, const char* what)
{
    if (result != CURLE_OK)
        throw std::runtime_error (std::string ("the HTTP client rejected ") + what + ": " + curl_easy_strerror (result));
}

ProxyResult post (EasyHandle client, std::string_view url, std::string_view body, const char* contentType, const std::stop_token& stop)
{
    const auto parsedUrl = parseUrl (url);

    // The first append creates the list that headers owns. If the second append fails it returns
    // null, and the list it was given stays owned by headers.
    HeaderList headers (curl_slist_append (nullptr, (std::string ("Content-Type: ") + contentType).c_str()));
    if (headers == nullptr)
        throw std::bad_alloc();
    // No "Expect: 100-continue" round trip before larger bodies.
    if (auto* extended = curl_slist_append (headers.get(), "Expect:"); extended == nullptr)
        throw std::bad_alloc();

    std::string responseBytes;
    // libcurl writes its message here during the transfer. The buffer is zero-filled so an empty
    // message can be told apart.
    char errorText[CURL_ERROR_SIZE] {};
    auto* handle = client.get();

    // The handle keeps pointers to parsedUrl, headers, the body and both buffers, so all of them
    // must stay alive until perform returns, as they do here.
    check (curl_easy_setopt (handle, CURLOPT_CURLU, parsedUrl.get()), "the URL");
    // Only http and https are allowed, for the first request and for every redirect, with at most
    // 10 redirects.
    check (curl_easy_setopt (handle, CURLOPT_PROTOCOLS_STR, "http,https"), "the protocols");
    check (curl_easy_setopt (handle, CURLOPT_REDIR_PROTOCOLS_STR, "http,https"), "the redirect protocols");
    check (curl_easy_setopt (handle, CURLOPT_FOLLOWLOCATION, 1L), "redirects");
    check (curl_easy_setopt (handle, CURLOPT_MAXREDIRS, redirectLimit), "the redirect limit");
    check (curl_easy_setopt (handle, CURLOPT_TIMEOUT, requestTimeLimitSeconds), "the time limit");
    check (curl_easy_setopt (handle, CURLOPT_CONNECTTIMEOUT, connectTimeLimitSeconds), "the connect limit");
    // Fewer than 1 byte per second for 20 seconds in a row counts as a stall and ends the
    // transfer.
    check (curl_easy_setopt (handle, CURLOPT_LOW_SPEED_LIMIT, 1L), "the stall limit");
    check (curl_easy_setopt (handle, CURLOPT_LOW_SPEED_TIME, stallTimeLimitSeconds), "the stall limit");
    // Timeouts then work without signals, which matters when several threads post at once.
    check (curl_easy_setopt (handle, CURLOPT_NOSIGNAL, 1L), "signals");
    check (curl_easy_setopt (handle, CURLOPT_POST, 1L), "the method");
    // The size is given explicitly so the body is sent exactly as is, zero bytes included, without
    // libcurl measuring it as a C string.
    check (curl_easy_setopt (handle, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t> (body.size())), "the body size");
    check (curl_easy_setopt (handle, CURLOPT_POSTFIELDS, body.data()), "the body");
    check (curl_easy_setopt (handle, CURLOPT_HTTPHEADER, headers.get()), "the headers");
    check (curl_easy_setopt (handle, CURLOPT_WRITEFUNCTION, appendToBody), "the body reader");
    check (curl_easy_setopt (handle, CURLOPT_WRITEDATA, &responseBytes), "the body reader");
    check (curl_easy_setopt (handle, CURLOPT_ERRORBUFFER, errorText), "the error buffer");

    // A pool job waits here: its processor's destruction must be able to end it at once.
    if (const auto result = curl::performCancellable (handle, stop); result != CURLE_OK)
    {
        // libcurl's own text is more specific when it filled the buffer; otherwise the generic
        // text for the code is used.
        const std::string detail = errorText[0] != '\0' ? errorText : curl_easy_strerror (result);
        throw NativeError ("error sending request for url (" + std::string (url) + "): " + detail);
    }

    long status = 0;
    // Any HTTP status, an error status included, is returned as part of the result rather than
    // thrown.
    curl_easy_getinfo (handle, CURLINFO_RESPONSE_CODE, &status);
    const char* responseType = nullptr;
    // A missing Content-Type becomes an empty string, which decodes as UTF-8.
    curl_easy_getinfo (handle, CURLINFO_CONTENT_TYPE, &responseType);

    return { decodeResponseText (responseBytes, responseType == nullptr ? "" : responseType), static_cast<std::int32_t> (status) };
}
} // namespace

ProxyResult proxyPostRequest (std::string_view url, std::string_view body, const std::stop_token& stop)
{
    // The client is made first, so a setup fault shows before the URL or body is looked at.
    auto client = makeClient();
    return post (std::move (client), url, body, "application/json", stop);
}

ProxyResult proxyPostFormDataRequest (std::string_view url, std::string_view fieldsJson, const std::stop_token& stop)
{
    auto client = makeClient();
    // A malformed fieldsJson throws here, before any connection. The encoded body lives until post
    // returns, as libcurl needs because it reads the body in place.
    const auto encoded = encodeFormFields (parseFormFields (fieldsJson));
    return post (std::move (client), url, encoded, "application/x-www-form-urlencoded", stop);
}

} // namespace revura::services::proxy
