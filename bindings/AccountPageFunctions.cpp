/*
 * Page functions for the signed-in user's credentials and sounds folder. The two credential
 * functions give the token store's read or write to a background task. On failure that task
 * replies the store's error. On success it posts notifyAuthCredentialsChanged to the processor's
 * async queue, then replies. setUser and clearUser work on the calling thread and reply at once.
 */
#include "AccountPageFunctions.h"

#include "ArgumentReaders.h"
#include "plugin/IntegrationAudioProcessor.h"
#include "services/PluginServices.h"

#include <exception>

namespace revura::bindings
{

void getAuthCredentials (const PageView::Reply& reply, IntegrationAudioProcessor& processor)
{
    auto callback = processor.makeSafeWebViewCallback (reply);
    // A file read and a vault call: short enough to need no stop check.
    processor.runInBackground ([callback, &processor] (const std::stop_token&) {
        auto credentials = processor.getTokenStore().read();
        // A failed read replies its error and posts no credentials signal.
        if (credentials.isFailure())
            return callback.replyError (credentials.getError());

        const auto& text = *credentials.getValue();
        // The lambda captures the text by value, since the read's result belongs to this task
        // alone.
        processor.callAsync ([&processor, text] { processor.notifyAuthCredentialsChanged (text); });
        callback.reply (text);
    });
}

void storeAuthCredentials (const nlohmann::json& arguments, const PageView::Reply& reply, IntegrationAudioProcessor& processor)
{
    // Only the array's shape is checked here; getString throws when the first element is not a
    // string.
    if (! arguments.is_array() || arguments.empty())
        return reply ({}, "Invalid arguments");

    auto text = getString (arguments[0]);
    auto callback = processor.makeSafeWebViewCallback (reply);
    // The text is moved into the task, so the pool thread works on its own copy.
    processor.runInBackground ([callback, text = std::move (text), &processor] (const std::stop_token&) {
        const auto stored = processor.getTokenStore().write (text);
        if (stored.isFailure())
            return callback.replyError (stored.getError());

        processor.callAsync ([&processor, text] { processor.notifyAuthCredentialsChanged (text); });
        callback.reply ({});
    });
}

void setUser (const nlohmann::json& arguments, const PageView::Reply& reply, IntegrationAudioProcessor& processor)
{
    if (! arguments.is_array() || arguments.size() < 3)
        return reply ({}, "invalid arguments");

    const auto& userId = getString (arguments[0]);
    const auto& folderId = getString (arguments[1]);
    // Anything but exactly "staging", including "Staging" or an empty string, selects production.
    const auto environment = getString (arguments[2]) == "staging" ? services::RevuraEnvironment::Staging
                                                                    : services::RevuraEnvironment::Production;

    // The optional lets the folder be made inside the try and moved out after it.
    std::optional<RevuraFolderHandle> folder;
    try
    {
        folder.emplace (plugin_services::new_revura_folder (environment, userId, folderId));
    }
    catch (const std::exception& error)
    {
        // A failed lookup replies the exception's text and leaves the processor's current folder
        // in place.
        return reply ({}, error.what());
    }

    processor.setRevuraFolder (std::move (*folder));
    reply ({}, {});
}

void clearUser (const PageView::Reply& reply, IntegrationAudioProcessor& processor)
{
    processor.clearRevuraFolder();
    reply ({}, {});
}

} // namespace revura::bindings
