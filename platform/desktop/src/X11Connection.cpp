#include "X11Connection.h"

#include "revura/desktop/DisplayEnvironment.h"

#include <algorithm>
#include <mutex>
#include <vector>

namespace revura::desktop
{
namespace
{
std::mutex registryMutex;
std::vector<Display*> ownDisplays;
XIOErrorHandler replacedHandler = nullptr;

int answerBrokenConnection (Display* display)
{
    XIOErrorHandler passOn = nullptr;
    {
        const std::lock_guard lock (registryMutex);
        // Returning lets Xlib call the connection's exit handler, which marks it lost.
        if (std::find (ownDisplays.begin(), ownDisplays.end(), display) != ownDisplays.end())
            return 0;
        passOn = replacedHandler;
    }
    return passOn != nullptr ? passOn (display) : 0;
}

void registerDisplay (Display* display)
{
    const std::lock_guard lock (registryMutex);
    if (ownDisplays.empty())
        replacedHandler = XSetIOErrorHandler (answerBrokenConnection);
    ownDisplays.push_back (display);
}

void unregisterDisplay (Display* display)
{
    const std::lock_guard lock (registryMutex);
    // One entry: a display closed just now may already have its address reused by a new one.
    if (const auto found = std::find (ownDisplays.begin(), ownDisplays.end(), display); found != ownDisplays.end())
        ownDisplays.erase (found);
    if (! ownDisplays.empty())
        return;

    // Put the replaced handler back unless someone installed theirs over ours meanwhile (this
    // module may be unloaded next: the process must not keep a handler pointing into it).
    const auto current = XSetIOErrorHandler (replacedHandler);
    if (current != answerBrokenConnection)
        XSetIOErrorHandler (current);
    replacedHandler = nullptr;
}
} // namespace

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
    XSetIOErrorExitHandler (connection, markLost, this);
    registerDisplay (connection);
}

X11Connection::~X11Connection()
{
    // A lost connection only frees its memory here: Xlib sends nothing more on it.
    XCloseDisplay (connection);
    unregisterDisplay (connection);
}

void X11Connection::markLost (Display*, void* connection)
{
    static_cast<X11Connection*> (connection)->lost = true;
}

} // namespace revura::desktop
