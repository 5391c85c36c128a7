#pragma once

#include <chrono>
#include <future>
#include <string>
#include <variant>

namespace dedivu_updater
{

/** The commands the runner's operations queue for the command loop. Cancel travels apart. */
namespace messages
{
    struct UpdateAuth
    {
        std::string token_json;
        std::promise<bool> reply;
    };
    struct Check { bool manual = true; };
    struct DownloadAndInstall {};
    struct Install {};
    struct StartTimer { std::chrono::seconds period; };
    struct StopTimer {};
} // namespace messages

using UpdateRunnerMessage = std::variant<messages::UpdateAuth, messages::Check, messages::DownloadAndInstall,
                                         messages::Install, messages::StartTimer, messages::StopTimer>;

} // namespace dedivu_updater
