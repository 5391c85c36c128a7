#pragma once

#include <chrono>
#include <variant>

namespace dedivu_updater
{

/** The commands the runner's operations queue for the command loop. Cancel and credentials
    travel apart. */
namespace messages
{
    struct Check { bool manual = true; };
    struct DownloadAndInstall {};
    struct Install {};
    struct StartTimer { std::chrono::seconds period; };
    struct StopTimer {};
} // namespace messages

using UpdateRunnerMessage = std::variant<messages::Check, messages::DownloadAndInstall,
                                         messages::Install, messages::StartTimer, messages::StopTimer>;

} // namespace dedivu_updater
