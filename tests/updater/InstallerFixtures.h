#pragma once

#include <revura/process/ProcessLauncher.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace updater_testing
{

/** One entry of a test archive: a file with content, a folder, or an entry an installer must refuse. */
struct ArchiveEntry
{
    enum class Kind { file, folder, symlink, hardlink, device };
    std::string name;
    Kind kind = Kind::file;
    std::string content; // the file's bytes, or the link's target
};

enum class ArchiveFormat { tarGz, zip };

/** Writes the entries, in order, as an archive of the given format with libarchive. */
void writeArchive (const std::filesystem::path& file, const std::vector<ArchiveEntry>& entries, ArchiveFormat format = ArchiveFormat::tarGz);

/** The entries of a bundle "<name>.vst3" whose module information reports version. */
std::vector<ArchiveEntry> bundleEntries (const std::string& name, const std::string& version);

enum class KilledInstall { killed, completed, failed };

/** Runs the real archive install of archive into folder in a child process that kills itself
    (SIGKILL) at the install's killAt-th step; how the child ended. */
KilledInstall installKilledAtStep (const std::filesystem::path& archive, const std::filesystem::path& folder, int killAt);

/** Writes an executable shell installer (mode 0600 as downloads are: the install step must make it
    executable itself). */
void writeScript (const std::filesystem::path& file, const std::string& body);

/** The whole content of a file; empty when it cannot be read. */
std::string contentOf (const std::filesystem::path& file);

/** A stand-in "pkexec" made in folder: it writes its arguments, one a line, to arguments() and
    then, as the real one does once the user gave the password, runs them, or, given an exit
    status, ends with it at once as the real one does when the password prompt is dismissed (126)
    or the rights are refused (127).
*/
class StandInPkexec
{
public:
    StandInPkexec (const std::filesystem::path& folder, std::optional<int> exitStatus);

    /** The system's elevation with this stand-in in place of the system's pkexec: its command line
        runs the stand-in, its refusal is read as the system's elevation reads it. */
    revura::process::ElevationStep elevation() const;

    /** The stand-in program itself. */
    const std::filesystem::path& program() const { return file; }

    /** The arguments of its last run, one a line; empty when it did not run. */
    std::string arguments() const { return contentOf (record); }

private:
    std::filesystem::path file;
    std::filesystem::path record;
};

/** While it lives, a folder this process cannot move or change, root included: without write
    permission for a user, immutable for root (which needs the file system's support).
*/
class UnwritableFolder
{
public:
    explicit UnwritableFolder (std::filesystem::path folder);
    ~UnwritableFolder();

    UnwritableFolder (const UnwritableFolder&) = delete;
    UnwritableFolder& operator= (const UnwritableFolder&) = delete;

    /** Whether the folder could be made unwritable here. */
    bool holds() const noexcept { return made; }

private:
    std::filesystem::path folder;
    bool made = false;
};

} // namespace updater_testing
