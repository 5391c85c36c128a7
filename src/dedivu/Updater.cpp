/*
 * Keeps the updater's current state, publishes each change through a shared channel and logs
 * rather than throws when that fails; also picks the catalogue endpoint index for an environment.
 */
#include "src/dedivu/Updater.h"

#include "src/dedivu/EventHandler.h"
#include "src/dedivu/UpdaterError.h"
#include "src/dedivu/UpdaterLog.h"

namespace dedivu_updater
{

int endpointIndexFor (UpdaterEnvironment environment)
{
    // Production and any unlisted byte give 2; PreProduction gives 1 and Local gives 0.
    switch (static_cast<std::uint8_t> (environment))
    {
        case 1: return 1;
        case 2: return 0;
        default: return 2;
    }
}

// An unparsable version string becomes a default SemanticVersion instead of failing construction;
// the channel starts from current, which is declared before stateChannel and so already holds
// Idle.
Updater::Updater (const UpdaterConfig& config, revura::client::CatalogueEndpoints endpoints)
    : data_path (config.data_path),
      api_client (endpointIndexFor (config.environment), config.product_name, std::move (endpoints)),
      currentVersion (SemanticVersion::parse (config.version).value_or (SemanticVersion {})),
      stateChannel (std::make_shared<StateChannel> (current))
{
}

Updater::~Updater()
{
    stateChannel->close();
}

StateChannel::Receiver Updater::subscribe()
{
    return StateChannel::subscribe (stateChannel);
}

void Updater::set_state (UpdaterState newState)
{
    // Stored before publishing, so state() shows the new value even when publishing fails.
    current = std::move (newState);
    if (! stateChannel->publish (current))
    {
        UpdaterError error ("Error notifying state update",
                            std::make_exception_ptr (UpdaterError ("channel closed")));
        logTo (updaterLogTarget, Level::Error, "Error in on_update_state callback: " + detailedText (error));
    }
}

void notify_state_updated (const EventHandler& handler, const UpdaterState& state)
{
    // toJson may throw, and then no event is sent.
    auto json = toJson (state);
    handler.send_event (revura::services::makeBridgeString ("StateUpdated"), revura::services::makeBridgeString (json));
}

} // namespace dedivu_updater
