#pragma once

#include "src/dedivu/BundleExchange.h"

#include <filesystem>
#include <vector>

namespace dedivu_updater
{

/** The folder an archive install unpacks into, and its journal, which lets an install killed at
    any point be finished later: the plug-in folder then holds either every bundle it held before
    or every new one.

    The folder, ".revura-install-XXXXXX", lies beside the plug-in folder (in its parent, when that
    is on the same mount, so that each exchange stays one rename and no scan of the plug-in folder
    meets it), otherwise inside the plug-in folder, where scans skip it as a hidden folder. While
    an install or a recovery runs it holds a lock on the plug-in folder, so neither ever touches
    an install under way, and a second install at the same time is refused.

    Before the first exchange the journal (written under another name, synced, renamed) names
    every planned exchange with the identity (device and inode) of the new bundle; once the last
    exchange is done and synced it says "committed". A recovery removes a committed or journal-less
    folder; from any other it first puts back each bundle whose new identity is found installed,
    in reverse order. Each of those steps is one rename that leaves a state the next recovery
    understands, so a recovery may itself be interrupted.

    Threads: the calling thread.
*/
class InstallStaging
{
public:
    /** Locks pluginFolder (which must exist), recovers the installs into it that were
        interrupted, and makes a fresh staging folder. Throws UpdaterError. */
    explicit InstallStaging (const std::filesystem::path& pluginFolder);
    /** Recovers this install as an interrupted one: what it exchanged without committing is put
        back, and the folder goes (unless a bundle could not be put back, which is logged). */
    ~InstallStaging();

    InstallStaging (const InstallStaging&) = delete;
    InstallStaging& operator= (const InstallStaging&) = delete;

    const std::filesystem::path& path() const noexcept { return folder; }

    /** Records the planned exchanges durably; call it once every staged bundle is complete. */
    void beginExchanges (const std::vector<BundleMove>& moves);
    /** Records that every exchange is done, once the renames are durable. */
    void commit();

private:
    int lock;
    std::filesystem::path folder;
};

/** Finishes every interrupted install into pluginFolder (see InstallStaging), unless an install
    into it is under way; what it puts back, and what it cannot, is logged. Never throws. */
void recover_interrupted_installs (const std::filesystem::path& pluginFolder);

} // namespace dedivu_updater
