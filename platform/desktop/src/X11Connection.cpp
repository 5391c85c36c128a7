#include "X11Connection.h"

#include "revura/desktop/DisplayEnvironment.h"
#include "revura/desktop/X11ServerLoss.h"

namespace revura::desktop
{

std::unique_ptr<X11Connection> X11Connection::open()
{
    if (! isDisplayNamed())
        return nullptr;

    auto* display = XOpenDisplay (nullptr);
    if (display == nullptr)
        return nullptr;
    return std::unique_ptr<X11Connection> (new X11Connection (display));
}

X11Connection::X11Connection (Display* display) : connection (display)
{
    surviveServerLoss (connection, lost);
}

X11Connection::~X11Connection()
{
    // A lost connection only frees its memory here: Xlib sends nothing more on it.
    XCloseDisplay (connection);
}

} // namespace revura::desktop
