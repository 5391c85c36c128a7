/*
 * Opens its own Xlib connection and creates a black top-level window. The client window is
 * reparented into it at (0, 0), sized to match and mapped, as an embedder would. clientIsEmbedded
 * confirms the client's parent and map state with the server. If the display cannot be opened,
 * display stays null, isValid is false and every method returns early.
 */
#include "XEmbedTestHost.h"

#include <X11/Xlib.h>

namespace revura::browser::testing
{

XEmbedTestHost::XEmbedTestHost (std::uint64_t clientWindow, int width, int height) : client (clientWindow)
{
    // Passing nullptr makes Xlib open the display named by the DISPLAY environment variable.
    display = XOpenDisplay (nullptr);
    if (display == nullptr)
        return;

    const auto screen = DefaultScreen (display);
    window = XCreateSimpleWindow (display, RootWindow (display, screen), 0, 0, static_cast<unsigned> (width),
                                  static_cast<unsigned> (height), 0, BlackPixel (display, screen), BlackPixel (display, screen));
    XMapWindow (display, window);
    // The client is reparented, sized and mapped only after the host is mapped, so it becomes
    // viewable. XSync waits until the server has processed all of this before the test inspects
    // the window tree.
    XReparentWindow (display, client, window, 0, 0);
    XResizeWindow (display, client, static_cast<unsigned> (width), static_cast<unsigned> (height));
    XMapWindow (display, client);
    XSync (display, False);
}

XEmbedTestHost::~XEmbedTestHost()
{
    if (display == nullptr)
        return;

    if (window != 0)
        XDestroyWindow (display, window);
    XCloseDisplay (display);
}

bool XEmbedTestHost::clientIsEmbedded() const
{
    if (! isValid())
        return false;

    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned count = 0;
    // XQueryTree returns 0 when the query fails, for example when the client window no longer
    // exists. The child list it allocates must be released with XFree.
    if (XQueryTree (display, client, &root, &parent, &children, &count) == 0)
        return false;
    if (children != nullptr)
        XFree (children);

    XWindowAttributes attributes {};
    // IsViewable needs the client and all its ancestors mapped, so this checks both the
    // reparenting and the host's mapping.
    return parent == window && XGetWindowAttributes (display, client, &attributes) != 0
        && attributes.map_state == IsViewable;
}

void XEmbedTestHost::resizeClient (int width, int height)
{
    if (! isValid())
        return;

    // The host and client are resized together so they stay the same size. XSync makes the new
    // sizes visible before any following check.
    XResizeWindow (display, window, static_cast<unsigned> (width), static_cast<unsigned> (height));
    XResizeWindow (display, client, static_cast<unsigned> (width), static_cast<unsigned> (height));
    XSync (display, False);
}

} // namespace revura::browser::testing
