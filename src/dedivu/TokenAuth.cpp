/*
 * Reads the page's credentials text as JSON, in either object or array form, into a TokenAuth. It
 * throws an UpdaterError that names what did not fit.
 */
#include "src/dedivu/TokenAuth.h"

#include "src/dedivu/UpdaterError.h"

#include <nlohmann/json.hpp>

namespace dedivu_updater
{
namespace
{

// An explicit null refresh_token counts as none, the same as a missing one.
std::optional<std::string> optionalText (const nlohmann::json& value)
{
    if (value.is_null())
        return std::nullopt;
    if (! value.is_string())
        throw UpdaterError ("invalid type for refresh_token, expected a string");
    return value.get<std::string>();
}

} // namespace

TokenAuth TokenAuth::parse (std::string_view text)
{
    // The page chooses this text: a reply nested without end must not grow the parse without end.
    constexpr int maxDepth = 128;
    const nlohmann::json::parser_callback_t limitDepth = [] (int depth, nlohmann::json::parse_event_t, nlohmann::json&)
    {
        // Throwing from the callback ends the parse at once; returning true keeps every value.
        if (depth > maxDepth)
            throw UpdaterError ("credentials nested deeper than " + std::to_string (maxDepth) + " levels");
        return true;
    };
    // With exceptions off, malformed text comes back as a discarded value, which is checked next,
    // instead of raising a JSON exception.
    auto json = nlohmann::json::parse (text, limitDepth, false);
    if (json.is_discarded())
        throw UpdaterError ("credentials are not JSON");

    TokenAuth auth;
    if (json.is_object())
    {
        auto access = json.find ("access_token");
        if (access == json.end())
            throw UpdaterError ("missing field access_token");
        if (! access->is_string())
            throw UpdaterError ("invalid type for access_token, expected a string");
        auth.access_token = access->get<std::string>();
        if (auto refresh = json.find ("refresh_token"); refresh != json.end())
            auth.refresh_token = optionalText (*refresh);
        return auth;
    }

    // Only one or two elements fit: ["a", "b", "c"], an empty array or a bare string falls through
    // to the final throw.
    if (json.is_array() && (json.size() == 1 || json.size() == 2))
    {
        if (! json[0].is_string())
            throw UpdaterError ("invalid type for access_token, expected a string");
        auth.access_token = json[0].get<std::string>();
        if (json.size() == 2)
            auth.refresh_token = optionalText (json[1]);
        return auth;
    }

    throw UpdaterError ("credentials must be an object or an array");
}

} // namespace dedivu_updater
