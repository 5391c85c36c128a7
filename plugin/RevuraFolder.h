#pragma once

#include "services/PluginServices.h"

namespace revura
{

/** The user's sounds folder as the native services resolved it: their owned handle. The
    processor holds at most one; it is read and released on the message thread.
*/
using RevuraFolder = plugin_services::RevuraFolder;
using RevuraFolderHandle = services::BridgeBox<RevuraFolder>;

} // namespace revura
