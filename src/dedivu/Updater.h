#pragma once

#include "client/ApiClient.h"
#include "gear/Plugin.h"
#include "src/dedivu/EventHandler.h"
#include "src/dedivu/SemanticVersion.h"
#include "src/dedivu/StateChannel.h"
#include "src/dedivu/UpdaterState.h"
#include "src/dedivu/manager/UpdaterConfig.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <shared_mutex>
#include <vector>

namespace dedivu_updater
{

/** Which catalogue endpoint an environment byte selects: 0 local, 1 pre-production, 2 production. */
int endpointIndexFor (UpdaterEnvironment environment);

/** The updater object: the current state, the installer folder and what the last check found.

    Threads: owned and changed only by the command loop; set_state may wait for the state's
    observer on the forwarding thread.
*/
class Updater
{
public:
    explicit Updater (const UpdaterConfig& config,
                      revura::client::CatalogueEndpoints endpoints = revura::client::CatalogueEndpoints::defaults());
    ~Updater();

    Updater (const Updater&) = delete;
    Updater& operator= (const Updater&) = delete;

    /** Stores state and publishes a copy; with no receiver the failure is logged and the state stays. */
    void set_state (UpdaterState newState);

    const UpdaterState& state() const noexcept { return current; }
    const SemanticVersion& current_version() const noexcept { return currentVersion; }

    const std::filesystem::path data_path;
    std::optional<std::vector<revura::gear::PlatformInstallDetails>> install_details;

    /** The catalogue client: checks and downloads read it under shared access, credentials
        change it under exclusive access. */
    revura::client::ApiClient api_client;
    mutable std::shared_mutex api_client_lock;

    /** A receiver of state changes that counts the current state as seen. */
    StateChannel::Receiver subscribe();

private:
    UpdaterState current = states::Idle {};
    SemanticVersion currentVersion;
    std::shared_ptr<StateChannel> stateChannel;
};

/** Writes the state's JSON form and sends it as "StateUpdated"; throws "unable to serialize state". */
void notify_state_updated (const EventHandler& handler, const UpdaterState& state);

} // namespace dedivu_updater
