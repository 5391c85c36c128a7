#pragma once

#include <string>
#include <vector>

namespace revura::browser
{

/** The environment the web view helper is started with, built from the host's.

    A host's environment can carry things that break a GTK program or leak into it (LD_PRELOAD,
    LD_LIBRARY_PATH pointing at the host's own libraries, GTK2 module paths, a Wayland display).
    Only what GTK and WebKit need to find the display, the user's folders, the locale and input
    methods is kept, and the sanitizers' options (which only a sanitizer build reads, so a helper
    built that way runs under the same checks as the plug-in); GDK_BACKEND is forced to x11 because
    the window is embedded through XEmbed.

    @param hostEnvironment  a null-terminated array of "NAME=value" texts, like `environ`
*/
std::vector<std::string> buildHelperEnvironment (const char* const* hostEnvironment);

} // namespace revura::browser
