#pragma once

#include <string>
#include <string_view>

namespace revura
{

/** True for the addresses the page may open outside: http, https and mailto (scheme compared
    without regard to case). Anything else (file, javascript, custom handlers, option-looking
    text) is refused, since the address comes from the page.
*/
bool isOpenableExternalAddress (std::string_view address);

/** Opens an openable address in the user's default browser or mail program.

    Runs `xdg-open` with the address as its own argument (posix_spawn, no shell), detached
    through `setsid --fork` so that nothing is left for this process to reap. Returns false for
    a refused address or when the launcher could not be started.

    Threads: any; it waits only for the short-lived launcher.
*/
bool openExternalAddress (const std::string& address);

/** Hands `target` (an address or an absolute path) to `xdg-open` as its own argument, detached
    as above, without any test of the target. Returns false when the launcher could not be started.

    Threads: any; it waits only for the short-lived launcher.
*/
bool launchDesktopOpener (const std::string& target);

} // namespace revura
