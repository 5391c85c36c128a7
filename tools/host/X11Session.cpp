/*
 * Opens a private X display connection and interns a fixed list of window-manager atoms on it, so
 * they exist as long as the connection does. It can also install a process-wide X error handler
 * that prints and counts each error. errorCount syncs with the server first, so errors from
 * requests already sent on this connection are counted before it returns. capture reads the root
 * window's pixels in a rectangle into a JUCE RGB image.
 */
#include "X11Session.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <atomic>
#include <cstdio>
#include <stdexcept>

namespace revura::host
{
namespace
{
constexpr const char* windowManagerAtoms[] {
    "WM_PROTOCOLS", "WM_TAKE_FOCUS", "WM_DELETE_WINDOW", "WM_CHANGE_STATE", "WM_STATE",
    "_NET_WM_PING", "_NET_WM_WINDOW_TYPE", "_NET_WM_WINDOW_TYPE_NORMAL", "_NET_WM_WINDOW_TYPE_COMBO",
    "_NET_WM_STATE", "_NET_WM_STATE_HIDDEN", "_NET_WM_STATE_FULLSCREEN", "_NET_FRAME_EXTENTS",
    "_NET_WORKAREA", "_MOTIF_WM_HINTS", "_NET_WM_ALLOWED_ACTIONS", "_NET_WM_ACTION_MOVE",
    "_NET_WM_ACTION_RESIZE", "_NET_WM_ACTION_FULLSCREEN", "_NET_WM_ACTION_MINIMIZE",
    "_NET_WM_ACTION_MAXIMIZE_HORZ", "_NET_WM_ACTION_MAXIMIZE_VERT", "_NET_WM_ACTION_CLOSE",
};

// One counter serves every connection in the process, since Xlib calls the handler for any
// display. It is reset whenever a session opens.
std::atomic<int> xErrors { 0 };

// Returning 0 lets the process continue after an error, so every error is reported rather than
// only the first.
int countXError (Display* display, XErrorEvent* event)
{
    ++xErrors;
    char text[128] = {};
    XGetErrorText (display, event->error_code, text, sizeof text);
    std::fprintf (stderr, "revura-host: X error: %s (request %d, minor %d, resource 0x%lx)\n", text,
                  static_cast<int> (event->request_code), static_cast<int> (event->minor_code), event->resourceid);
    return 0;
}
} // namespace

X11Session::X11Session (XErrorHandling handling)
    : display (XOpenDisplay (nullptr))
{
    if (display == nullptr)
        throw std::runtime_error ("cannot open the X display (is DISPLAY set?)");

    xErrors = 0;
    if (handling == XErrorHandling::count)
        XSetErrorHandler (countXError);

    // Interning without only-if-exists creates each atom; XSync makes sure the server has done so
    // before the constructor returns.
    for (const auto* name : windowManagerAtoms)
        XInternAtom (display, name, False);
    XSync (display, False);
}

X11Session::~X11Session()
{
    XCloseDisplay (display);
}

X11Session::XErrorHandling X11Session::parseHandling (const std::string& text)
{
    if (text == "count")
        return XErrorHandling::count;
    if (text == "default")
        return XErrorHandling::xlibDefault;
    throw std::invalid_argument ("--x-errors takes \"count\" or \"default\", not \"" + text + "\"");
}

int X11Session::errorCount() const
{
    XSync (display, False);
    return xErrors;
}

juce::Image X11Session::capture (juce::Rectangle<int> area) const
{
    const auto root = DefaultRootWindow (display);
    XWindowAttributes rootAttributes;
    XGetWindowAttributes (display, root, &rootAttributes);
    // The rectangle is clipped to the root window. An area wholly off screen returns an invalid
    // image without asking the server for pixels.
    area = area.getIntersection ({ 0, 0, rootAttributes.width, rootAttributes.height });
    if (area.isEmpty())
        return {};

    auto* xImage = XGetImage (display, root, area.getX(), area.getY(),
                              static_cast<unsigned> (area.getWidth()), static_cast<unsigned> (area.getHeight()), AllPlanes, ZPixmap);
    if (xImage == nullptr)
        return {};

    juce::Image image (juce::Image::RGB, area.getWidth(), area.getHeight(), false);
    for (int y = 0; y < area.getHeight(); ++y)
        for (int x = 0; x < area.getWidth(); ++x)
        {
            const auto pixel = XGetPixel (xImage, x, y);
            // Each pixel is masked with the image's colour masks, and the red and green parts are
            // shifted down by 16 and 8 bits to make byte components.
            image.setPixelAt (x, y, juce::Colour (static_cast<juce::uint8> ((pixel & xImage->red_mask) >> 16),
                                                  static_cast<juce::uint8> ((pixel & xImage->green_mask) >> 8),
                                                  static_cast<juce::uint8> (pixel & xImage->blue_mask)));
        }
    // The XImage is freed after its pixels have been copied into the JUCE image.
    XDestroyImage (xImage);
    return image;
}

} // namespace revura::host
