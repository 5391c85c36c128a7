/*
 * Runs update commands one at a time on a loop thread and forwards state changes to the core from
 * a second thread. Caller methods queue messages, cancels or credentials under lock and notify
 * wake. runCommandLoop hands over pending credentials first, then takes either a periodic tick or
 * the oldest command and runs its handler. Each handler runs its task through race, which
 * publishes a stop_source so cancel can stop it, and restores an earlier state on failure.
 * Shutdown sets shuttingDown, stops any race and joins the loop before the Updater goes away.
 */
#include "src/dedivu/UpdateRunner.h"

#include "services/bridge/BridgeError.h"
#include "src/dedivu/UpdaterError.h"
#include "src/dedivu/UpdaterLog.h"

#include <string>
#include <system_error>
#include <utility>

namespace dedivu_updater
{
namespace
{

// Merges the lambdas in handle into one visitor for std::visit.
template <typename... Ts>
struct Overloaded : Ts...
{
    using Ts::operator()...;
};

[[noreturn]] void throwBridgeError (const std::string& text)
{
    throw revura::services::BridgeError (revura::services::revura_bridge_allocate_error (text.data(), text.size()),
                                         text.size());
}

void logRunner (Level level, std::string text)
{
    logTo (runnerLogTarget, level, std::move (text));
}

} // namespace

// std::thread's constructor throws std::system_error when no thread can be started, and the
// runner's constructor turns that into a BridgeError.
std::thread startStdThread (std::function<void()> body)
{
    return std::thread (std::move (body));
}

// Every member is initialised before the body runs, so the loop thread started here finds tasks
// and updater in place.
UpdateRunner::UpdateRunner (const UpdaterConfig& config, std::shared_ptr<const EventHandler> handler,
                            std::unique_ptr<UpdateTasks> work, revura::client::CatalogueEndpoints endpoints,
                            const ThreadStarter& startThread)
    : tasks (std::move (work)), updater (std::make_unique<Updater> (config, std::move (endpoints)))
{
    try
    {
        commandLoop = startThread ([this] { runCommandLoop(); });
    }
    catch (const std::system_error&)
    {
        throwBridgeError ("Unable to build updater runtime");
    }

    try
    {
        // std::function needs a copyable callable and Receiver can only be moved, so it travels in
        // a shared_ptr and is moved out once the thread runs.
        auto receiver = std::make_shared<StateChannel::Receiver> (updater->subscribe());
        forwarding = startThread ([this, receiver, h = std::move (handler)]
                                  { runForwarding (std::move (*receiver), h); });
    }
    catch (const std::system_error&)
    {
        // A half-built runtime must not outlive the constructor: the loop ends before the throw.
        stopCommandLoop();
        // Joining first matters: otherwise commandLoop would be destroyed while still joinable
        // during unwinding, which calls std::terminate.
        throwBridgeError ("Unable to build updater runtime");
    }
}

UpdateRunner::~UpdateRunner()
{
    // The loop ends first, so no task still uses updater when it is reset.
    stopCommandLoop();
    updater.reset(); // closes the state channel, which ends the forwarding
    forwarding.join();
}

void UpdateRunner::stopCommandLoop()
{
    {
        std::lock_guard guard (lock);
        shuttingDown = true;
        commands.clear();
        // Under lock, runningRace is either null or points to a live stop_source.
        if (runningRace != nullptr)
            runningRace->request_stop();
    }
    wake.notify_all();
    commandLoop.join();
}

void UpdateRunner::send (UpdateRunnerMessage message, const char* name) const
{
    {
        std::lock_guard guard (lock);
        if (loopEnded || shuttingDown)
            throwBridgeError (std::string ("Unable to send ") + name + " message");
        commands.push_back (std::move (message));
    }
    wake.notify_all();
}

// Calls from the caller count as manual checks; timer ticks call handleCheck with false.
void UpdateRunner::check() const { send (messages::Check { true }, "Check"); }
void UpdateRunner::download_and_install() const { send (messages::DownloadAndInstall {}, "DownloadAndInstall"); }
void UpdateRunner::install() const { send (messages::Install {}, "Install"); }
void UpdateRunner::stop_periodic_update_checks() const { send (messages::StopTimer {}, "StopTimer"); }

void UpdateRunner::start_periodic_update_checks (std::uint64_t seconds) const
{
    send (messages::StartTimer { std::chrono::seconds (seconds) }, "StartTimer");
}

void UpdateRunner::cancel() const
{
    {
        std::lock_guard guard (lock);
        if (loopEnded || shuttingDown)
            throwBridgeError ("Unable to send Cancel message");
        // A second cancel during the same race is not spent on it: it waits in pendingCancels and
        // ends the next race. Two cancels during a download stop the download and the next check,
        // download or install, including a timer's check.
        if (runningRace != nullptr && ! runningRaceCancelled)
        {
            runningRaceCancelled = true;
            runningRace->request_stop();
        }
        else
        {
            ++pendingCancels;
        }
    }
    wake.notify_all();
}

bool UpdateRunner::update_auth (std::string_view tokenJson) const
{
    std::optional<TokenAuth> credentials;
    try
    {
        credentials = TokenAuth::parse (tokenJson);
    }
    catch (const UpdaterError&)
    {
        // Not credentials: the catalogue is asked without them from now on.
    }
    const bool parsed = credentials.has_value();
    {
        std::lock_guard guard (lock);
        if (loopEnded || shuttingDown)
            throwBridgeError ("Unable to send UpdateAuth message");
        // Text that did not parse still fills the slot, with an empty inner optional. A newer call
        // replaces credentials the loop has not yet taken.
        pendingCredentials = std::move (credentials);
    }
    wake.notify_all();
    return parsed;
}

void UpdateRunner::runCommandLoop()
{
    using Clock = std::chrono::steady_clock;

    // Runs once, before any command or tick is taken.
    tasks->recoverInterruptedInstalls();

    for (;;)
    {
        std::optional<UpdateRunnerMessage> message;
        std::optional<std::optional<TokenAuth>> credentials;
        bool tick = false;
        {
            std::unique_lock guard (lock);
            for (;;)
            {
                if (shuttingDown)
                {
                    loopEnded = true;
                    return;
                }
                const bool haveMessage = ! commands.empty();
                const bool tickDue = timer.has_value() && Clock::now() >= timer->next;
                // When a command and a due tick compete, the low bit of the random generator picks
                // one, so a steady queue of commands never starves the timer, nor the timer the
                // commands.
                if (haveMessage && tickDue)
                    tick = (randomChoice() & 1) != 0;
                else
                    tick = tickDue;

                // Credentials alone also end the wait; that round then runs no command.
                if (tick || haveMessage || pendingCredentials.has_value())
                    break;

                if (timer.has_value())
                    wake.wait_until (guard, timer->next);
                else
                    wake.wait (guard);
            }
            // Credentials handed over before a command are in force when it runs.
            credentials = std::exchange (pendingCredentials, std::nullopt);
            // A chosen tick leaves the command at the front of the queue for a later round.
            if (! tick && ! commands.empty())
            {
                message.emplace (std::move (commands.front()));
                commands.pop_front();
            }
        }

        if (credentials)
            tasks->updateCredentials (*updater, std::move (*credentials));

        if (tick)
        {
            // Missed ticks are delayed, never taken in a burst.
            timer->next = std::max (timer->next, Clock::now()) + timer->period;
            // The schedule moved first: with a 60 s period, a tick due at 100 s but taken at 250 s
            // next falls at 310 s, not 160 s.
            handleTimerTick();
        }
        else if (message)
        {
            handle (*message);
        }
    }
}

bool UpdateRunner::shuttingDownNow() const
{
    std::lock_guard guard (lock);
    return shuttingDown;
}

void UpdateRunner::handleTimerTick()
{
    const auto& state = updater->state();
    // From any other state, such as ReadyToDownload, the tick is skipped while the schedule still
    // advances.
    if (std::holds_alternative<states::Idle> (state) || std::holds_alternative<states::UpToDate> (state))
    {
        logRunner (Level::Debug, "Periodic timer tick, dispatching Check");
        handleCheck (false);
    }
    else
    {
        logRunner (Level::Debug, "Skipping periodic check because state is not Idle or UpToDate: " + debugText (state));
    }
}

void UpdateRunner::handle (UpdateRunnerMessage& message)
{
    std::visit (Overloaded {
        [this] (messages::Check& check) { handleCheck (check.manual); },
        [this] (messages::DownloadAndInstall&) { handleDownloadAndInstall(); },
        [this] (messages::Install&) { handleInstall(); },
        [this] (messages::StartTimer& start)
        {
            logRunner (Level::Info, "Starting periodic update checks every " + std::to_string (start.period.count()) + "s");
            // next is set to now, so the first check is due on the next loop round, and a repeated
            // StartTimer restarts the schedule.
            timer = PeriodicTimer { start.period, std::chrono::steady_clock::now() };
        },
        [this] (messages::StopTimer&)
        {
            logRunner (Level::Info, "Stopping periodic update checks");
            timer.reset();
        },
    }, message);
}

template <typename Task>
bool UpdateRunner::race (Task&& task)
{
    // Lives on this frame. The pointer to it is cleared under lock before return, so cancel and
    // stopCommandLoop never use it afterwards.
    std::stop_source cancelSource;
    {
        std::lock_guard guard (lock);
        // A runner being destroyed right after the loop took this command never starts its task.
        if (shuttingDown)
            return false;
        runningRaceCancelled = pendingCancels > 0;
        if (runningRaceCancelled)
        {
            // A cancel sent while nothing ran ends this race before the task's first step.
            --pendingCancels;
            return false;
        }
        runningRace = &cancelSource;
    }

    bool completed = false;
    try
    {
        // Any exception, cancellation included, makes the race count as failed; none leaves this
        // method.
        task (cancelSource.get_token());
        completed = true;
    }
    catch (...)
    {
        // The task has logged its own failure; a cancelled task logs nothing.
    }

    std::lock_guard guard (lock);
    runningRace = nullptr;
    // A task that completed has won its race: a cancel that came too late to stop it must not
    // throw away the state it reached.
    return completed;
}

void UpdateRunner::handleCheck (bool manual)
{
    // Copied, because the task changes the state that this copy restores.
    auto before = updater->state();
    const bool succeeded = race ([&] (std::stop_token cancel) { tasks->checkForUpdates (*updater, manual, cancel); });
    if (! succeeded && ! shuttingDownNow())
        updater->set_state (std::move (before));
}

void UpdateRunner::handleDownloadAndInstall()
{
    const auto* ready = std::get_if<states::ReadyToDownload> (&updater->state());
    if (ready == nullptr)
    {
        logRunner (Level::Error, "Download and Install send in an invalid state: " + debugText (updater->state()));
        return;
    }

    // Copied before the task runs: ready points into the updater's state, which the task replaces.
    const auto version = ready->version, url = ready->url;
    const bool succeeded = race ([&] (std::stop_token cancel) { tasks->downloadAndInstall (*updater, version, url, cancel); });
    if (succeeded || shuttingDownNow())
        return;

    // The fallback follows how far the task got. Still Downloading goes back to ReadyToDownload,
    // Installing becomes ReadyToInstall with the downloaded path, and anything else becomes Idle.
    const auto& now = updater->state();
    if (const auto* downloading = std::get_if<states::Downloading> (&now))
        updater->set_state (states::ReadyToDownload { downloading->version, downloading->url });
    else if (const auto* installing = std::get_if<states::Installing> (&now))
        updater->set_state (states::ReadyToInstall { installing->version, installing->path });
    else
        updater->set_state (states::Idle {});
}

void UpdateRunner::handleInstall()
{
    const auto* ready = std::get_if<states::ReadyToInstall> (&updater->state());
    if (ready == nullptr)
    {
        logRunner (Level::Error, "Install send in an invalid state: " + debugText (updater->state()));
        return;
    }

    // Copied for the same reason as in a download: ready would dangle once the task moves the
    // state on.
    const auto version = ready->version;
    const auto path = ready->path;
    const bool succeeded = race ([&] (std::stop_token cancel) { tasks->installAtPath (*updater, path, version, cancel); });
    if (! succeeded && ! shuttingDownNow())
        updater->set_state (states::ReadyToInstall { version, path });
}

void UpdateRunner::runForwarding (StateChannel::Receiver receiver, std::shared_ptr<const EventHandler> handler)
{
    // Several publications during one handler call reach it as one, the newest.
    while (receiver.waitForChange())
    {
        receiver.observeLatest ([&] (const UpdaterState& state)
        {
            logRunner (Level::Info, "State updated: " + debugText (state));
            try
            {
                // A throwing handler is logged and forwarding goes on; publications wait while
                // this runs under the read lock.
                notify_state_updated (*handler, state);
            }
            catch (const std::exception& error)
            {
                logRunner (Level::Error, "Error notifying updater state: " + detailedText (error));
            }
        });
    }
}

} // namespace dedivu_updater
