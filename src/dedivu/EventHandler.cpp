/*
 * Takes ownership of both bridge strings before looking at the function, so both are released even
 * when none is set, then passes the texts to the function.
 */
#include "src/dedivu/EventHandler.h"

namespace dedivu_updater
{

void EventHandler::send_event (revura::services::BridgeString name, revura::services::BridgeString payload) const
{
    auto nameText = revura::services::takeString (name);
    auto payloadText = revura::services::takeString (payload);
    if (function)
        function (std::move (nameText), std::move (payloadText));
}

} // namespace dedivu_updater
