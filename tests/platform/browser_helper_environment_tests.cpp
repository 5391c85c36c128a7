#include "revura/browser/HelperEnvironment.h"

#include <algorithm>
#include <gtest/gtest.h>

using revura::browser::buildHelperEnvironment;

TEST (BrowserHelperEnvironment, keeps_what_gtk_needs_and_drops_what_could_break_it)
{
    const char* host[] = {
        "DISPLAY=:3", "XAUTHORITY=/run/user/1000/xauth", "HOME=/home/u", "PATH=/usr/bin", "LANG=de_DE.UTF-8",
        "LC_NUMERIC=C", "XDG_RUNTIME_DIR=/run/user/1000", "XDG_DATA_HOME=/home/u/.local/share",
        "LD_PRELOAD=/opt/host/libhook.so", "LD_LIBRARY_PATH=/opt/host/lib", "GTK_PATH=/opt/host/gtk2",
        "GTK_MODULES=host-module", "WAYLAND_DISPLAY=wayland-0", "GDK_BACKEND=wayland", "HOST_SECRET_TOKEN=abc",
        "=no-name", "NOEQUALSSIGN", nullptr,
    };

    const auto environment = buildHelperEnvironment (host);

    const std::vector<std::string> expected {
        "DISPLAY=:3", "XAUTHORITY=/run/user/1000/xauth", "HOME=/home/u", "PATH=/usr/bin", "LANG=de_DE.UTF-8",
        "LC_NUMERIC=C", "XDG_RUNTIME_DIR=/run/user/1000", "XDG_DATA_HOME=/home/u/.local/share", "GDK_BACKEND=x11",
    };
    EXPECT_EQ (environment, expected);
}

TEST (BrowserHelperEnvironment, an_empty_host_environment_still_forces_x11)
{
    const char* host[] = { nullptr };
    EXPECT_EQ (buildHelperEnvironment (host), std::vector<std::string> { "GDK_BACKEND=x11" });
}
