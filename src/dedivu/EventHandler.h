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

    explicit EventHandler (Function function) : function (std::move (function)) {}

    /** Calls the function with copies of both texts when it is set; releases both either way. */
    void send_event (revura::services::BridgeString name, revura::services::BridgeString payload) const;

private:
    Function function;
};

} // namespace dedivu_updater
