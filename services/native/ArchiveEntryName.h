#pragma once

#include <optional>
#include <string_view>

namespace revura::services
{

/** Why an archive entry's name (separators already '/') must not be unpacked below a folder:
    "no name", "name is not UTF-8", "absolute name" ("/x", "C:x"), "leaves its folder" (a ".."
    step) or "names a home folder" (a step beginning with "~", which most file libraries expand);
    nullopt for a plain relative name. Any thread.
*/
std::optional<std::string_view> archiveEntryNameFault (std::string_view name);

} // namespace revura::services
