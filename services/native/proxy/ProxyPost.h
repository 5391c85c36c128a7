#pragma once

#include <cstdint>
#include <stop_token>
#include <string>
#include <string_view>

namespace revura::services::proxy
{

struct ProxyResult
{
    std::string body;
    std::int32_t status = 0;
};

/** POSTs body unchanged as "application/json" to url and waits for the whole answer. Every HTTP
    status is a result; a failure to send or read throws NativeError with the client's text.
    Only http and https are spoken, on every redirect too. A request that cannot connect within
    10 seconds, whose server sends nothing for 20 seconds, or that takes 30 seconds in all fails;
    so does one whose stop is requested, at once.
*/
ProxyResult proxyPostRequest (std::string_view url, std::string_view body, const std::stop_token& stop = {});

/** POSTs the fields of fieldsJson (a JSON object of strings) URL-encoded; a fieldsJson of any
    other shape throws NativeError before anything is sent.
*/
ProxyResult proxyPostFormDataRequest (std::string_view url, std::string_view fieldsJson, const std::stop_token& stop = {});

} // namespace revura::services::proxy
