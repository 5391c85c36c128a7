/*
 * Downloads a URL into a file under a user directory for the page, answering through callbacks
 * made by the processor rather than through the reply itself.
 */
#include "DownloadPageFunctions.h"

#include "ArgumentReaders.h"
#include "UserDirectory.h"
#include "plugin/IntegrationAudioProcessor.h"

namespace revura::bindings
{

void downloadFileToDisk (const nlohmann::json& arguments, const PageView::Reply& reply, IntegrationAudioProcessor& processor)
{
    if (! areExactlyStrings (arguments, 3))
        return reply ({}, "Invalid arguments");

    // The directory name picks the base folder; resolveFilePath then fails, with its own message,
    // on a path it refuses.
    const auto directory = lookUpUserDirectory (getString (arguments[2]));
    const auto destination = resolveFilePath (getString (arguments[0]), directory, processor);
    if (destination.isFailure())
        return reply ({}, destination.getError());

    // The two trailing callbacks do nothing. Only success, which replies the full path captured
    // here, and failure answer the page.
    const auto file = *destination.getValue();
    processor.downloadFile ({
        file,
        getString (arguments[1]),
        [onSuccess = processor.makeSafeWebViewCallback (reply), path = file.getFullPathName().toStdString()] { onSuccess.reply (path); },
        [onError = processor.makeSafeWebViewCallback (reply)] (std::string_view error) { onError.replyError (std::string (error)); },
        [] (double) {},
        [] {},
    });
}

} // namespace revura::bindings
