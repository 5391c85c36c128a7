/*
 * Turns a helper's end status into readable text, and builds the JavaScript expression a page
 * calls to post a message to a named handler.
 */
#include "revura/browser/BrowserView.h"

#include <cstring>

namespace revura::browser
{

std::string HelperExitStatus::describe() const
{
    switch (kind)
    {
        case Kind::exited:
            return "helper exited with status " + std::to_string (number);
        case Kind::signalled:
            return "helper killed by signal " + std::to_string (number) + " (" + ::strsignal (number) + ")";
        case Kind::unknown:
            break;
    }
    // Reached for the unknown kind and for any value that matches none of the listed kinds.
    return "helper ended with an unknown status";
}

std::string postMessageExpression (std::string_view messageHandlerName)
{
    return "window.webkit.messageHandlers." + std::string (messageHandlerName) + ".postMessage";
}

} // namespace revura::browser
