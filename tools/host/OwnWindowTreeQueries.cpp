// JUCE's X symbols and window system come in through JUCE's own switch; this file is the only
// one of the host that patches them.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include <juce_gui_basics/juce_gui_basics.h>

#include "OwnWindowTreeQueries.h"

#include <X11/Xproto.h>

namespace revura::host
{
namespace
{
juce::X11Symbols::XQueryTree untoleratedQueryTree = nullptr;
::Display* queryingDisplay = nullptr;
unsigned long querySerial = 0;
::XErrorHandler handlerInForce = nullptr;

int answerFailedQuery (::Display* display, ::XErrorEvent* event)
{
    if (display == queryingDisplay && event->serial == querySerial && event->request_code == X_QueryTree)
        return 0;
    return handlerInForce (display, event);
}

Status queryTreeTolerantly (::Display* display, ::Window window, ::Window* root, ::Window* parent, ::Window** children, unsigned int* count)
{
    queryingDisplay = display;
    querySerial = NextRequest (display);
    handlerInForce = XSetErrorHandler (answerFailedQuery);
    const auto status = untoleratedQueryTree (display, window, root, parent, children, count);
    XSetErrorHandler (handlerInForce);
    queryingDisplay = nullptr;
    return status;
}
} // namespace

void toleratePeerQueriesAboutVanishedWindows()
{
    // The window system loads JUCE's X functions when it is made; the patch goes in after that.
    juce::XWindowSystem::getInstance();
    auto* x11 = juce::X11Symbols::getInstance();
    if (x11->xQueryTree == &queryTreeTolerantly)
        return;
    untoleratedQueryTree = x11->xQueryTree;
    x11->xQueryTree = &queryTreeTolerantly;
}

} // namespace revura::host
