#pragma once

#include "services/native/logging/LogFacade.h"

#include <optional>
#include <string_view>

namespace revura::services::logging
{

/** "trace" to "error" in any ASCII case, or 1 (error) to 5 (trace) with an optional "+". */
std::optional<Level> parseLevel (std::string_view text);

/** Installs the forwarding of the process's records into the core's log at the given level,
    then announces it. Throws NativeError "Invalid logging level" or
    "setting default subscriber failed" (a dispatcher is installed already; it stays in force).
*/
void initLogging (std::string_view levelText);

} // namespace revura::services::logging
