#pragma once

#include "plugin/webview/PageView.h"

namespace revura
{
class IntegrationAudioProcessor;
}

namespace revura::bindings
{

/** The page functions that send HTTP POST requests on the page's behalf through the native
    services. Each replies a "proxyresponse" object {body, status} for any HTTP status, or
    "Failed to connect to <url>: <reason>".

    Threads: message thread; the request runs as a "Pool" job.
*/

/** Two strings: URL and a JSON body. */
void proxyPostRequest (const nlohmann::json& arguments, const PageView::Reply& reply, IntegrationAudioProcessor& processor);
/** Two elements: URL and the form's fields, an object of strings sent URL-encoded. */
void proxyPostFormDataRequest (const nlohmann::json& arguments, const PageView::Reply& reply, IntegrationAudioProcessor& processor);

} // namespace revura::bindings
