#pragma once

#include "services/native/logging/LogFacade.h"

#include <string>
#include <string_view>

namespace dedivu_updater
{

/** Log targets of the updater; their lines reach the plug-in's log through the services' forwarding. */
inline constexpr std::string_view runnerLogTarget = "plugin_services::sounds::update_runner";
inline constexpr std::string_view updaterLogTarget = "plugin_services::sounds::updater";

using revura::services::logging::Level;

inline void logTo (std::string_view target, Level level, std::string message)
{
    revura::services::logging::log (level, target, std::move (message));
}

} // namespace dedivu_updater
