#pragma once

#include "plugin/webview/PageView.h"

#include <string>

namespace revura::bindings
{

/** At least one element, the first a string (an absolute path): the file on the desktop's
    clipboard, as file managers copy it; replies whether it is there. No editor needed.

    Threads: message thread.
*/
void copyFileToClipboard (const nlohmann::json& arguments, const PageView::Reply& reply);

/** Puts an existing file (not a folder; absolute UTF-8 path of at most maxPageFilePathBytes) on
    the clipboard; false when it does not
    exist or the clipboard could not be taken. */
bool putFileOnClipboard (const std::string& path);

} // namespace revura::bindings
