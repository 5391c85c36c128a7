#pragma once

#include "src/dedivu/TokenAuth.h"
#include "src/dedivu/Updater.h"

#include <filesystem>
#include <optional>
#include <stop_token>
#include <string>

namespace dedivu_updater
{

/** Thrown by a task that was cancelled at one of its waiting points. */
struct TaskCancelled {};

/** The work behind the runner's commands. Each task runs on the command loop's thread, one at a
    time; it throws on failure (having logged its own error) and throws TaskCancelled when cancel
    was requested at a point where it waits.
*/
class UpdateTasks
{
public:
    virtual ~UpdateTasks() = default;

    /** Installs credentials for later catalogue requests, or removes them when there are none. */
    virtual void updateCredentials (Updater& updater, std::optional<TokenAuth> credentials) = 0;

    virtual void checkForUpdates (Updater& updater, bool manual, std::stop_token cancel) = 0;

    virtual void downloadAndInstall (Updater& updater, const std::string& version, const std::string& url,
                                     std::stop_token cancel) = 0;

    virtual void installAtPath (Updater& updater, const std::filesystem::path& path, const std::string& version,
                                std::stop_token cancel) = 0;

    /** Finishes what an install that was killed part-way left behind; run once as the runner
        starts, before any command. */
    virtual void recoverInterruptedInstalls() {}
};

} // namespace dedivu_updater
