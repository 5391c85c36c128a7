#include "revura/browser/ViewOptionsValidation.h"

#include <algorithm>
#include <array>

namespace revura::browser
{
namespace
{
    bool isLowerAlpha (char c) noexcept { return c >= 'a' && c <= 'z'; }
    bool isDigit (char c) noexcept { return c >= '0' && c <= '9'; }

    bool isBrowserOwnedScheme (std::string_view scheme) noexcept
    {
        // Matching is exact, and an uppercase "HTTP" never reaches it, because the character check
        // before it fails first and && short-circuits.
        static constexpr std::array<std::string_view, 12> owned {
            "http", "https", "file", "data", "about", "blob", "javascript", "ws", "wss", "ftp", "resource", "webkit"
        };
        return std::find (owned.begin(), owned.end(), scheme) != owned.end();
    }

    bool isValidScheme (std::string_view scheme) noexcept
    {
        if (scheme.empty() || ! isLowerAlpha (scheme.front()))
            return false;

        return std::all_of (scheme.begin(), scheme.end(), [] (char c)
                            { return isLowerAlpha (c) || isDigit (c) || c == '+' || c == '-' || c == '.'; })
            && ! isBrowserOwnedScheme (scheme);
    }

    bool isValidHost (std::string_view host) noexcept
    {
        // An empty host, a leading dot or hyphen, and a trailing dot fail here; a trailing hyphen
        // or doubled dots such as "a..b" still pass.
        if (host.empty() || host.front() == '.' || host.front() == '-' || host.back() == '.')
            return false;

        return std::all_of (host.begin(), host.end(), [] (char c)
                            { return isLowerAlpha (c) || isDigit (c) || c == '-' || c == '.'; });
    }
} // namespace

bool isValidPrivateOrigin (std::string_view origin) noexcept
{
    const auto separator = origin.find ("://");

    if (separator == std::string_view::npos)
        return false;

    return isValidScheme (origin.substr (0, separator)) && isValidHost (origin.substr (separator + 3));
}

bool isValidMessageHandlerName (std::string_view name) noexcept
{
    if (name.empty() || isDigit (name.front()))
        return false;

    return std::all_of (name.begin(), name.end(), [] (char c)
                        { return isLowerAlpha (c) || (c >= 'A' && c <= 'Z') || isDigit (c) || c == '_'; });
}

} // namespace revura::browser
