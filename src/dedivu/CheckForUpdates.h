#pragma once

#include "src/dedivu/Updater.h"

#include <stop_token>

namespace dedivu_updater
{

/** Asks the catalogue whether a newer version of this plug-in exists: Checking first, then
    UpToDate, or ReadyToDownload with the installer's address after saving the Windows install
    details. A failure is logged once ("Error checking for updates: ...") and thrown; a cancelled
    request throws RequestCancelled and logs nothing.

    Threads: the command loop's thread; holds shared access to the catalogue client throughout.
*/
void check_for_updates_task (Updater& updater, bool manual, std::stop_token cancel);

} // namespace dedivu_updater
