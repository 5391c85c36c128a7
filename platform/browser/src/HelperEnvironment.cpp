/*
 * Builds the helper's environment from the host's by keeping only an allowlist of names plus
 * anything starting with LC_ or XDG_, then forcing GDK_BACKEND=x11. Kept entries keep their full
 * NAME=value text and host order.
 */
#include "revura/browser/HelperEnvironment.h"

#include <algorithm>
#include <array>
#include <string_view>

namespace revura::browser
{
namespace
{
    constexpr std::array<std::string_view, 16> keptNames {
        "DISPLAY", "XAUTHORITY", "HOME", "USER", "LOGNAME", "PATH", "LANG", "LANGUAGE",
        "TMPDIR", "DBUS_SESSION_BUS_ADDRESS", "XMODIFIERS", "GTK_IM_MODULE",
        // Read only by a helper built with sanitizers: the checks of the test suite reach it too.
        "ASAN_OPTIONS", "LSAN_OPTIONS", "UBSAN_OPTIONS", "TSAN_OPTIONS",
    };

    constexpr std::array<std::string_view, 2> keptPrefixes { "LC_", "XDG_" };

    bool isKept (std::string_view name)
    {
        return std::find (keptNames.begin(), keptNames.end(), name) != keptNames.end()
            || std::any_of (keptPrefixes.begin(), keptPrefixes.end(), [name] (auto prefix) { return name.starts_with (prefix); });
    }
} // namespace

std::vector<std::string> buildHelperEnvironment (const char* const* hostEnvironment)
{
    std::vector<std::string> result;

    // A null environment pointer yields only the forced backend entry.
    for (auto entry = hostEnvironment; entry != nullptr && *entry != nullptr; ++entry)
    {
        const std::string_view text (*entry);
        const auto equals = text.find ('=');

        // Entries with no '=' or an empty name are dropped. A host GDK_BACKEND matches neither
        // list, so the appended entry is the only one.
        if (equals != std::string_view::npos && equals > 0 && isKept (text.substr (0, equals)))
            result.emplace_back (text);
    }

    result.emplace_back ("GDK_BACKEND=x11");
    return result;
}

} // namespace revura::browser
