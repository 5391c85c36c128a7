#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

namespace revura::client
{

/** A transport failure of the HTTP client (no connection, TLS, unusable address, unreadable body). */
class HttpError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

/** Thrown when the request was given up because cancel was requested while it was in flight. */
struct RequestCancelled {};

struct HttpResponse
{
    long status = 0;
    std::string body;
};

/** How a request reaches its server and how long it may take: no request may hang forever on a
    server that accepts the connection and then stalls. */
struct TransportSettings
{
    std::chrono::milliseconds connectTimeout { 15000 };
    /** A transfer slower than lowSpeedBytes per second for lowSpeedTime is given up. */
    long lowSpeedBytes = 1;
    std::chrono::seconds lowSpeedTime { 30 };
    /** A PEM file of the authorities that servers' certificates must chain to; empty: the system's. */
    std::string certificateAuthorities;
};

/** One request as the updater sends it: headers as "Name: value" lines. */
struct HttpRequest
{
    std::string url;
    std::vector<std::string> headers;
    std::string body; // sent as POST when method is "POST"
    std::string method = "GET";
    TransportSettings transport {};
};

/** What is known of a response once its headers arrived. */
struct ResponseHead
{
    long status = 0;
    std::optional<std::uint64_t> contentLength; // none when the response did not announce it
};

/** Receives the body chunk by chunk with the response's head; throwing stops the transfer. */
using BodyChunkReceiver = std::function<void (std::string_view chunk, const ResponseHead& head)>;

/** Raised by streamRequest when the body broke off after it had begun to arrive. */
class BodyStreamError : public HttpError
{
public:
    using HttpError::HttpError;
};

/** Sends request with libcurl, speaking only http and https (also on redirects, which are followed),
    and returns the status with the whole body. Every HTTP status is a response.
    Throws HttpError on transport failure (also when the connection or the transfer breaks the
    request's time limits, or the body grows beyond maxBodyBytes), RequestCancelled once cancel is
    requested. Blocks the calling thread; a cancel request wakes the transfer at once, from any thread.
*/
HttpResponse sendRequest (const HttpRequest& request, std::size_t maxBodyBytes, std::stop_token cancel);

/** As sendRequest, but hands the body to receiver as it arrives instead of keeping it, and
    gives the head at the end. A transfer that fails after the first chunk throws BodyStreamError. */
ResponseHead streamRequest (const HttpRequest& request, const BodyChunkReceiver& receiver, std::stop_token cancel);

} // namespace revura::client
