/*
 * buildHelperEnvironment takes a null-terminated array of "NAME=value" strings. It keeps only the
 * names the helper is allowed, in input order, and always appends GDK_BACKEND=x11 last, in place
 * of any host value.
 */
#include "revura/browser/HelperEnvironment.h"

#include <algorithm>
#include <gtest/gtest.h>

using revura::browser::buildHelperEnvironment;

TEST (BrowserHelperEnvironment, keeps_what_gtk_needs_and_drops_what_could_break_it)
{
    // It must drop library injection and paths (LD_PRELOAD, LD_LIBRARY_PATH, GTK_PATH,
    // GTK_MODULES), WAYLAND_DISPLAY, the host's GDK_BACKEND, unlisted names, and malformed entries
    // with an empty name or no '='.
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
    // Even an empty environment produces the forced backend entry and nothing else.
    const char* host[] = { nullptr };
    EXPECT_EQ (buildHelperEnvironment (host), std::vector<std::string> { "GDK_BACKEND=x11" });
}

// A sanitizer build of the helper must run under the suite's checks (leaks, halting on undefined
// behaviour) like the plug-in that starts it; a release helper ignores these variables.
TEST (BrowserHelperEnvironment, passes_the_sanitizer_options_on)
{
    // The four *_OPTIONS variables are kept, but ASAN_SYMBOLIZER_PATH is dropped.
    const char* host[] = {
        "ASAN_OPTIONS=detect_leaks=1", "LSAN_OPTIONS=suppressions=/s.supp", "UBSAN_OPTIONS=halt_on_error=1",
        "TSAN_OPTIONS=halt_on_error=1", "ASAN_SYMBOLIZER_PATH=/opt/host/llvm-symbolizer", nullptr,
    };

    const std::vector<std::string> expected {
        "ASAN_OPTIONS=detect_leaks=1", "LSAN_OPTIONS=suppressions=/s.supp", "UBSAN_OPTIONS=halt_on_error=1",
        "TSAN_OPTIONS=halt_on_error=1", "GDK_BACKEND=x11",
    };
    EXPECT_EQ (buildHelperEnvironment (host), expected);
}
