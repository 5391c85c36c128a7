#pragma once

#include <nlohmann/json.hpp>

#include <cstddef>
#include <string_view>

namespace revura::json
{

/** How deeply arrays and objects may nest in a JSON text read from outside (host state, page
    values, files). Copying and writing a JSON value recurses once per level, so a text nested
    tens of thousands deep would overflow the stack of whichever thread touches it later; no
    text this system exchanges comes near this depth.
*/
inline constexpr std::size_t maximumJsonDepth = 256;

/** Whether arrays and objects in the text nest deeper than `limit` (the text "[]" has depth 1).
    Brackets inside strings do not count. Reads no further than the first level too deep, so it
    costs nothing extra on hostile texts; for text that is no JSON the answer only says whether it
    would be refused for its depth.
*/
bool nestsDeeperThan (std::string_view text, std::size_t limit);

/** The JSON value of the text, or a discarded value (`is_discarded`) when the text is no single
    JSON value or nests deeper than maximumJsonDepth. Never throws for bad input.
*/
nlohmann::json parseDepthLimited (std::string_view text);

} // namespace revura::json
