/*
 * Checks bracket nesting in one pass over the text before handing it to nlohmann::json's
 * non-throwing parse, so a text that is too deep is refused without being parsed.
 */
#include "revura/json/DepthLimitedJson.h"

namespace revura::json
{

bool nestsDeeperThan (std::string_view text, std::size_t limit)
{
    std::size_t depth = 0;
    bool inString = false;

    for (std::size_t i = 0; i < text.size(); ++i)
    {
        const auto c = text[i];
        if (inString)
        {
            if (c == '\\')
                ++i; // the escaped character cannot end the string
            else if (c == '"')
                inString = false;
            continue;
        }

        if (c == '"')
            inString = true;
        else if (c == '[' || c == '{')
        {
            // With limit 1, "[[1]]" returns true at the second bracket; a closing bracket at depth
            // 0 is ignored rather than wrapping depth around.
            if (++depth > limit)
                return true;
        }
        else if ((c == ']' || c == '}') && depth > 0)
            --depth;
    }
    return false;
}

nlohmann::json parseDepthLimited (std::string_view text)
{
    if (nestsDeeperThan (text, maximumJsonDepth))
        return nlohmann::json (nlohmann::json::value_t::discarded);
    return nlohmann::json::parse (text, nullptr, false);
}

} // namespace revura::json
