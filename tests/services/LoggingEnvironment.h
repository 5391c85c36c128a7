#pragma once

#include "CapturedLog.h"

#include <string>
#include <vector>

namespace revura::services::testing
{

/** The processor's first step with the services, done once per test program: log forwarding
    initialised at the level the program's main names.
*/
struct LoggingSetup
{
    std::string level;
    std::string error;                       ///< the text init_logging threw; empty on success
    std::vector<CapturedLine> announcement;  ///< the lines logged during init_logging
};

const LoggingSetup& loggingSetup();

/** Runs init_logging (level) before any test; call from main before RUN_ALL_TESTS. */
void initialiseLoggingForTests (const std::string& level);

} // namespace revura::services::testing
