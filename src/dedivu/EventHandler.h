#pragma once

#include "services/bridge/BridgeString.h"

#include <functional>
#include <string>

namespace dedivu_updater
{

/** The core's receiver of updater events ("StateUpdated" with the state's JSON form).

    Threads: made by the update manager on the message thread; send_event is called on an updater
    thread, so the function must not block for long.
*/
class EventHandler
{
public:
    using Function = std::function<void (std::string name, std::string payload)>;

    EventHandler() = default;
    explicit EventHandler (Function function) : function (std::move (function)) {}

    /** Sets the function; only before the runner has any work, since send_event reads it unguarded. */
    void setFunction (Function newFunction) { function = std::move (newFunction); }

    /** Calls the function with copies of both texts when it is set; releases both either way. */
    void send_event (revura::services::BridgeString name, revura::services::BridgeString payload) const;

private:
    Function function;
};

} // namespace dedivu_updater
