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
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <stop_token>
#include <thread>

namespace dedivu_updater
{

/** Starts a thread running body; throws std::system_error when the system cannot start one. */
using ThreadStarter = std::function<std::thread (std::function<void()> body)>;

/** The ThreadStarter of a real runner: a plain std::thread. */
std::thread startStdThread (std::function<void()> body);

/** Runs the updater's commands one at a time on its own thread and forwards every state change
    to the core's EventHandler from a second thread.

    Commands queue in arrival order; a periodic timer, once started, adds checks between commands
    while the state is Idle or UpToDate. cancel() ends the running check, download or install
    (or, when nothing runs, the next one) and the command falls back to its earlier state.

    Credentials travel apart from the commands, through a slot of their own that the loop reads
    before it takes its next command: handing them over never waits for a running command, and
    every command sent after them runs with them.

    Threads: every public operation is called on one caller thread (the message thread), never on
    the runner's own threads, and returns without waiting for the loop. The destructor closes the
    queue, abandons a running command without fallback or event (a command taken at that moment
    never starts its task), and returns when both threads have ended.
*/
class UpdateRunner
{
public:
    /** Starts the command loop and the forwarding thread. Throws BridgeError "Unable to build
        updater runtime" when a thread cannot be started (a thread already started is joined). */
    UpdateRunner (const UpdaterConfig& config, std::shared_ptr<const EventHandler> handler,
                  std::unique_ptr<UpdateTasks> tasks,
                  revura::client::CatalogueEndpoints endpoints = revura::client::CatalogueEndpoints::defaults(),
                  const ThreadStarter& startThread = startStdThread);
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

    /** Hands the credentials to the loop, replacing any not yet taken, and returns at once: true
        when they parsed (a text that does not parse removes the credentials). Throws BridgeError
        "Unable to send UpdateAuth message" when the command loop has ended. */
    bool update_auth (std::string_view tokenJson) const;

private:
    struct PeriodicTimer
    {
        std::chrono::steady_clock::duration period;
        std::chrono::steady_clock::time_point next;
    };

    void send (UpdateRunnerMessage message, const char* name) const;
    void stopCommandLoop();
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
    mutable std::optional<std::optional<TokenAuth>> pendingCredentials; // newest credentials not yet taken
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
