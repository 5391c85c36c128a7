#pragma once

#include <cstdint>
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
    Only http and https are spoken, on every redirect too.
*/
ProxyResult proxyPostRequest (std::string_view url, std::string_view body);

/** POSTs the fields of fieldsJson (a JSON object of strings) URL-encoded; a fieldsJson of any
    other shape throws NativeError before anything is sent.
*/
ProxyResult proxyPostFormDataRequest (std::string_view url, std::string_view fieldsJson);

} // namespace revura::services::proxy
