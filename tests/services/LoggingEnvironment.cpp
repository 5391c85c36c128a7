/*
 * Runs init_logging once at program start. It records the level, any thrown text and the lines
 * logged meanwhile, then empties the capture so tests start with no lines.
 */
#include "LoggingEnvironment.h"

#include "services/PluginServices.h"

#include <exception>

namespace revura::services::testing
{
namespace
{
LoggingSetup setup;
} // namespace

const LoggingSetup& loggingSetup()
{
    return setup;
}

void initialiseLoggingForTests (const std::string& level)
{
    setup.level = level;
    try
    {
        plugin_services::init_logging (level);
    }
    catch (const std::exception& error)
    {
        setup.error = error.what();
    }
    setup.announcement = capturedLines();
    clearCapturedLines();
}

} // namespace revura::services::testing
