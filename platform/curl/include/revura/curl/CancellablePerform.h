#pragma once

#include <curl/curl.h>

#include <stop_token>

namespace revura::curl
{

/** Runs one prepared easy handle to its end, as curl_easy_perform does, but gives up with
    CURLE_ABORTED_BY_CALLBACK as soon as `stop` is requested, from any thread: the request wakes
    the wait at once, where a progress callback would notice it only at its next tick (up to a
    second later). CURLE_OUT_OF_MEMORY when the transfer cannot be set up.

    Threads: the calling thread blocks; `stop` may be requested from any thread.
*/
CURLcode performCancellable (CURL* easy, const std::stop_token& stop);

} // namespace revura::curl
