#pragma once

#include "src/dedivu/EventHandler.h"
#include "src/dedivu/UpdateRunnerMessage.h"
#include "src/dedivu/UpdateTasks.h"
#include "src/dedivu/Updater.h"
#include "src/dedivu/manager/UpdaterConfig.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <stop_token>
#include <thread>

namespace dedivu_updater
{

/** Runs the updater's commands one at a time on its own thread and forwards every state change
    to the core's EventHandler from a second thread.

    Commands queue in arrival order; a periodic timer, once started, adds checks between commands
    while the state is Idle or UpToDate. cancel() ends the running check, download or install
    (or, when nothing runs, the next one) and the command falls back to its earlier state.

    Threads: every public operation is called on one caller thread (the message thread), never on
    the runner's own threads. The destructor closes the queue, abandons a running command without
    fallback or event, and returns when both threads have ended.
*/
class UpdateRunner
{
public:
    UpdateRunner (const UpdaterConfig& config, std::shared_ptr<const EventHandler> handler,
                  std::unique_ptr<UpdateTasks> tasks,
                  revura::client::CatalogueEndpoints endpoints = revura::client::CatalogueEndpoints::defaults());
    ~UpdateRunner();

    UpdateRunner (const UpdateRunner&) = delete;
    UpdateRunner& operator= (const UpdateRunner&) = delete;

    /** Each queues its command and returns; throws BridgeError "Unable to send <name> message"
        when the command loop has ended. */
    void check() const;
    void download_and_install() const;
    void install() const;
    void cancel() const;
    void start_periodic_update_checks (std::uint64_t seconds) const;
    void stop_periodic_update_checks() const;

    /** Queues the credentials and waits until the loop has taken them; true when they parsed. */
    bool update_auth (std::string_view tokenJson) const;

private:
    struct PeriodicTimer
    {
        std::chrono::steady_clock::duration period;
        std::chrono::steady_clock::time_point next;
    };

    void send (UpdateRunnerMessage message, const char* name) const;
    void runCommandLoop();
    void runForwarding (StateChannel::Receiver receiver, std::shared_ptr<const EventHandler> handler);

    void handle (UpdateRunnerMessage& message);
    void handleCheck (bool manual);
    void handleDownloadAndInstall();
    void handleInstall();
    void handleTimerTick();
    bool shuttingDownNow() const;

    /** Runs task against the cancel channel; true when the task completed without failure. */
    template <typename Task>
    bool race (Task&& task);

    std::unique_ptr<UpdateTasks> tasks;
    std::unique_ptr<Updater> updater; // touched only on the loop thread once it runs

    mutable std::mutex lock;
    mutable std::condition_variable wake;
    mutable std::deque<UpdateRunnerMessage> commands;
    mutable int pendingCancels = 0;
    mutable std::stop_source* runningRace = nullptr;
    mutable bool runningRaceCancelled = false;
    bool shuttingDown = false;
    bool loopEnded = false;
    std::optional<PeriodicTimer> timer; // loop thread only
    std::minstd_rand randomChoice { std::random_device {}() };

    std::thread commandLoop;
    std::thread forwarding;
};

} // namespace dedivu_updater
