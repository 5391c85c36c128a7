#include "XvfbDisplay.h"

// Before Xlib, whose None macro would rename gtest's.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <dlfcn.h>

#include <cstdio>
#include <optional>
#include <stdexcept>
#include <string>
#include <unistd.h>
#include <utility>

namespace
{
using revura::browser::testing::XvfbDisplay;

/** One of the stand-in modules, opened as a host opens a plug-in module. */
class Module
{
public:
    explicit Module (const char* path) : handle (::dlopen (path, RTLD_NOW | RTLD_LOCAL))
    {
        if (handle == nullptr)
            throw std::runtime_error (std::string ("cannot open ") + path + ": " + ::dlerror());
    }
    ~Module() { unload(); }
    Module (const Module&) = delete;
    Module& operator= (const Module&) = delete;

    bool open() const { return call<bool> ("openConnection"); }
    bool isLost() const { return call<bool> ("connectionIsLost"); }
    void close() const { call<void> ("closeConnection"); }
    void unload()
    {
        if (handle != nullptr)
            ::dlclose (std::exchange (handle, nullptr));
    }

private:
    template <typename Result>
    Result call (const char* name) const
    {
        return reinterpret_cast<Result (*)()> (::dlsym (handle, name))();
    }

    void* handle;
};

int reportHostHandler (Display*)
{
    std::fputs ("the host's I/O error handler was reached\n", stderr);
    return 0;
}

void endHost (Display*, void*)
{
    std::fputs ("the host's connection is lost\n", stderr);
    ::_exit (3);
}

/** Two of our modules in one host, each with a connection of its own; the first closes its
    connection and is unloaded while the second lives on, then the X server stops. The second
    module's connection must be lost without ending the process, and the host's own connection
    must reach the host's handling: a handler of the host's own when it set one, Xlib's default
    (which ends the process with status 1) when not. Never a handler of the unloaded module. */
void runHostWithTwoModules (bool hostSetsHandlers)
{
    std::optional<XvfbDisplay> server (std::in_place, XvfbDisplay::Server::own);
    if (! server->isAvailable())
        std::exit (77);
    Display* host = XOpenDisplay (nullptr);
    if (host == nullptr)
        std::exit (78);
    if (hostSetsHandlers)
    {
        XSetIOErrorHandler (reportHostHandler);
        XSetIOErrorExitHandler (host, endHost, nullptr);
    }

    Module first (REVURA_X11_MODULE_A), second (REVURA_X11_MODULE_B);
    if (! first.open() || ! second.open())
        std::exit (79);
    first.close();
    first.unload();

    server.reset();
    if (! hostSetsHandlers && ! second.isLost())
        std::exit (80);
    if (hostSetsHandlers)
        second.isLost(); // the host's handler decides about our connection as well, and returns
    XSync (host, False);
    std::exit (0); // not reached: the host's connection broke
}
} // namespace

TEST (X11ConnectionsOfTwoModules, the_first_unloaded_never_takes_the_host_handling_along)
{
    ::testing::FLAGS_gtest_death_test_style = "threadsafe";
    EXPECT_EXIT (runHostWithTwoModules (true), ::testing::ExitedWithCode (3), "the host's I/O error handler was reached\n(.*\n)*the host's connection is lost");
    EXPECT_EXIT (runHostWithTwoModules (false), ::testing::ExitedWithCode (1), "");
}
