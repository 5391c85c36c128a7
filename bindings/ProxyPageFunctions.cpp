/*
 * Sends POST requests for the page away from the message thread. Both page functions require a
 * two-element array and turn it into a URL and a payload string. They pass these, with the
 * matching services sender, to postInBackground. That runs the send as a background job and
 * replies the body and status, or the failure text, through a callback made safe for the web view.
 */
#include "ProxyPageFunctions.h"

#include "ArgumentReaders.h"
#include "plugin/IntegrationAudioProcessor.h"
#include "services/PluginServices.h"

namespace revura::bindings
{
namespace
{
using Send = plugin_services::BridgeBox<plugin_services::ProxyResponse> (*) (const std::string&, const std::string&, const std::stop_token&);

void postInBackground (std::string url, std::string payload, Send send, const PageView::Reply& reply, IntegrationAudioProcessor& processor)
{
    // url and payload are moved into the job so that they outlive the page function's return; the
    // stop token lets the sender end early.
    processor.runInBackground ([callback = processor.makeSafeWebViewCallback (reply), url = std::move (url), payload = std::move (payload), send] (const std::stop_token& stop) {
        try
        {
            const auto response = send (url, payload, stop); // released when it goes, also when the reply throws
            callback.reply ({ { "body", plugin_services::get_body (*response) }, { "status", plugin_services::get_status (*response) } });
        }
        catch (const std::exception& error)
        {
            // A std::exception thrown by the send or by the reply ends up here, and the page gets
            // this text instead.
            callback.replyError ("Failed to connect to " + url + ": " + error.what());
        }
    });
}
} // namespace

void proxyPostRequest (const nlohmann::json& arguments, const PageView::Reply& reply, IntegrationAudioProcessor& processor)
{
    if (! arguments.is_array() || arguments.size() != 2)
        return reply ({}, "Invalid arguments");

    postInBackground (getString (arguments[0]), getString (arguments[1]), plugin_services::proxy_post_request, reply, processor);
}

void proxyPostFormDataRequest (const nlohmann::json& arguments, const PageView::Reply& reply, IntegrationAudioProcessor& processor)
{
    if (! arguments.is_array() || arguments.size() != 2)
        return reply ({}, "Invalid arguments");

    // The form's fields go over as the JSON text of the second element, whatever kind of element
    // it is.
    postInBackground (getString (arguments[0]), arguments[1].dump(), plugin_services::proxy_post_form_data_request, reply, processor);
}

} // namespace revura::bindings
