#pragma once

#include "plugin/webview/PageView.h"

namespace revura
{
class IntegrationAudioProcessor;
}

namespace revura::bindings
{

/** Three strings, a relative path, a URL and a directory name: downloads the URL to that file
    through the processor's downloader and replies the file's full path, or the downloader's
    text unchanged. The reply comes from the download's thread through a SafeWebViewCallback.

    Threads: message thread.
*/
void downloadFileToDisk (const nlohmann::json& arguments, const PageView::Reply& reply, IntegrationAudioProcessor& processor);

} // namespace revura::bindings
