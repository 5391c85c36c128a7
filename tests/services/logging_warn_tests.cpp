/*
 * Runs with logging set up at warn level. Neither the announcement nor info or debug records get
 * through, and only warn and error records reach the core.
 */
#include "CapturedLog.h"
#include "LoggingEnvironment.h"

#include "services/native/logging/LogFacade.h"

#include <gtest/gtest.h>

namespace revura::services
{
namespace
{
using testing::CapturedLine;

TEST (WarnLevelForwarding, NeitherTheAnnouncementNorInfoRecordsReachTheCore)
{
    EXPECT_EQ (testing::loggingSetup().error, "");
    EXPECT_TRUE (testing::loggingSetup().announcement.empty());

    testing::clearCapturedLines();
    // Info and debug are below warn, so only the last two records are expected, at levels 3 and 4.
    logging::log (logging::Level::Info, "revura_core::sounds::revura_folder", "resolved");
    logging::log (logging::Level::Debug, "plugin_services", "detail");
    logging::log (logging::Level::Warn, "revura_core::sounds::revura_folder", "fell back");
    logging::log (logging::Level::Error, "plugin_services", "failed");

    EXPECT_EQ (testing::capturedLines(), (std::vector<CapturedLine> {
                                             { 3, "revura_core::sounds::revura_folder: fell back" },
                                             { 4, "plugin_services: failed" },
                                         }));
}

} // namespace
} // namespace revura::services
