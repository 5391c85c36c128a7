#pragma once

#include "revura/browser/HelperBrowserView.h"

#include <chrono>
#include <functional>
#include <poll.h>

namespace revura::browser::testing
{

/** Plays the plug-in's message loop for a HelperBrowserView: waits for its descriptor and calls
    processIncoming until `done` holds or the time is up. Returns whether `done` held.
    `view` may be reset by a callback; the pump then stops.
*/
inline bool pumpUntil (std::unique_ptr<HelperBrowserView>& view,
                       const std::function<bool()>& done,
                       std::chrono::milliseconds timeout = std::chrono::seconds (20))
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;

    while (! done())
    {
        if (view == nullptr)
            return false;

        const auto left = std::chrono::duration_cast<std::chrono::milliseconds> (deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return false;

        pollfd readable { view->eventFd(), POLLIN, 0 };
        if (::poll (&readable, 1, static_cast<int> (left.count())) > 0)
            view->processIncoming();
    }
    return true;
}

} // namespace revura::browser::testing
