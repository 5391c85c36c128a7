#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace dedivu_updater
{

/** The user's credentials as the page stores them. Only the access token is ever used; the
    refresh token is kept as given. */
struct TokenAuth
{
    std::string access_token;
    std::optional<std::string> refresh_token;

    /** Reads {"access_token": "...", "refresh_token": "..." | null} (other members ignored) or
        the array ["access", "refresh"]. Throws UpdaterError when the text does not fit. */
    static TokenAuth parse (std::string_view text);

    bool operator== (const TokenAuth&) const = default;
};

} // namespace dedivu_updater
