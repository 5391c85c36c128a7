/*
 * Lets the page put an existing file on the desktop clipboard through the module-wide
 * DesktopClipboard.
 */
#include "ClipboardPageFunctions.h"

#include "DesktopClipboard.h"
#include "plugin/webview/PageFilePath.h"

namespace revura::bindings
{

bool putFileOnClipboard (const std::string& path)
{
    const auto file = pageNamedFile (path);
    // A missing file, a folder, or a path that pageNamedFile refuses all give false without
    // touching the clipboard.
    if (! file || ! file->existsAsFile())
        return false;
    return DesktopClipboard::getInstance()->putFile (file->getFullPathName().toStdString());
}

void copyFileToClipboard (const nlohmann::json& arguments, const PageView::Reply& reply)
{
    if (! arguments.is_array() || arguments.empty() || ! arguments[0].is_string())
        return reply ({}, "Invalid arguments");

    reply (putFileOnClipboard (arguments[0].get<std::string>()), {});
}

} // namespace revura::bindings
