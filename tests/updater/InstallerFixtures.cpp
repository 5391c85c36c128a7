/*
 * Sets up installer tests on Linux. It writes tar.gz or zip archives through libarchive, including
 * links and device entries, and runs an archive install in a forked child that kills itself at a
 * chosen step. It writes shell scripts and a pkexec script that records its arguments. It also
 * makes a folder unwritable for as long as an object lives.
 */
#include "InstallerFixtures.h"

#include "src/dedivu/BundleArchive.h"

#include <archive.h>
#include <archive_entry.h>

#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <linux/fs.h>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

namespace updater_testing
{

KilledInstall installKilledAtStep (const std::filesystem::path& archive, const std::filesystem::path& folder, int killAt)
{
    // Forking confines the SIGKILL to the child, so the parent survives to inspect the folder the
    // interrupted install left behind.
    const pid_t child = ::fork();
    if (child < 0)
        throw std::runtime_error ("cannot fork");
    if (child == 0)
    {
        int steps = 0;
        // An exception from the install ends the child with status 3, and success ends it with 0.
        // _exit skips the exit handlers and buffered output the child inherited from the parent.
        try
        {
            // The callback counts the install's steps and, on the killAt-th, kills the child at
            // once with no unwinding. If killAt is zero or larger than the number of steps, the
            // kill never happens and the child ends normally.
            dedivu_updater::install_bundle_archive (archive, folder, {}, {}, [&steps, killAt] {
                if (++steps == killAt)
                    ::kill (::getpid(), SIGKILL);
            });
        }
        catch (...)
        {
            ::_exit (3);
        }
        ::_exit (0);
    }
    int status = 0;
    if (::waitpid (child, &status, 0) != child)
        throw std::runtime_error ("cannot wait for the install");
    // Death by SIGKILL gives killed and exit status 0 gives completed. Anything else, such as
    // status 3 or another signal, gives failed.
    if (WIFSIGNALED (status) && WTERMSIG (status) == SIGKILL)
        return KilledInstall::killed;
    return WIFEXITED (status) && WEXITSTATUS (status) == 0 ? KilledInstall::completed : KilledInstall::failed;
}

void writeArchive (const std::filesystem::path& file, const std::vector<ArchiveEntry>& entries, ArchiveFormat format)
{
    std::unique_ptr<archive, decltype (&archive_write_free)> writer (archive_write_new(), archive_write_free);
    if (format == ArchiveFormat::tarGz)
    {
        archive_write_set_format_pax_restricted (writer.get());
        archive_write_set_format_option (writer.get(), "pax", "hdrcharset", "BINARY"); // names as given, even when not UTF-8
        archive_write_add_filter_gzip (writer.get());
    }
    else
    {
        archive_write_set_format_zip (writer.get());
    }
    // Each libarchive failure throws with the library's message, and the unique_ptr frees the
    // writer on every path.
    if (archive_write_open_filename (writer.get(), file.c_str()) != ARCHIVE_OK)
        throw std::runtime_error (archive_error_string (writer.get()));

    for (const auto& item : entries)
    {
        std::unique_ptr<archive_entry, decltype (&archive_entry_free)> entry (archive_entry_new(), archive_entry_free);
        archive_entry_set_pathname (entry.get(), item.name.c_str());
        archive_entry_set_perm (entry.get(), 0644);
        switch (item.kind)
        {
            case ArchiveEntry::Kind::file:
                archive_entry_set_filetype (entry.get(), AE_IFREG);
                archive_entry_set_size (entry.get(), static_cast<la_int64_t> (item.content.size()));
                break;
            case ArchiveEntry::Kind::folder:
                archive_entry_set_filetype (entry.get(), AE_IFDIR);
                archive_entry_set_perm (entry.get(), 0755);
                break;
            case ArchiveEntry::Kind::symlink:
                archive_entry_set_filetype (entry.get(), AE_IFLNK);
                archive_entry_set_symlink (entry.get(), item.content.c_str());
                break;
            case ArchiveEntry::Kind::hardlink:
                // A hard link is written as a regular entry whose hardlink field names the target
                // taken from content. It carries no data.
                archive_entry_set_filetype (entry.get(), AE_IFREG);
                archive_entry_set_hardlink (entry.get(), item.content.c_str());
                break;
            case ArchiveEntry::Kind::device:
                archive_entry_set_filetype (entry.get(), AE_IFCHR);
                archive_entry_set_rdev (entry.get(), makedev (1, 3));
                break;
        }
        if (archive_write_header (writer.get(), entry.get()) != ARCHIVE_OK)
            throw std::runtime_error (archive_error_string (writer.get()));
        // Only regular files with content write data, so link, folder and device entries write
        // only their header.
        if (item.kind == ArchiveEntry::Kind::file && ! item.content.empty())
            archive_write_data (writer.get(), item.content.data(), item.content.size());
    }
    if (archive_write_close (writer.get()) != ARCHIVE_OK)
        throw std::runtime_error (archive_error_string (writer.get()));
}

std::vector<ArchiveEntry> bundleEntries (const std::string& name, const std::string& version)
{
    // The bundle has three entries: its folder, a shared library whose bytes mention the version,
    // and moduleinfo.json with the version in its Version field. name and version go into the JSON
    // unescaped.
    const auto bundle = name + ".vst3";
    return {
        { bundle + "/", ArchiveEntry::Kind::folder, {} },
        { bundle + "/Contents/x86_64-linux/" + name + ".so", ArchiveEntry::Kind::file, "ELF of " + version },
        { bundle + "/Contents/Resources/moduleinfo.json", ArchiveEntry::Kind::file,
          R"({"Name": ")" + name + R"(", "Version": ")" + version + R"(", "Classes": []})" },
    };
}

void writeScript (const std::filesystem::path& file, const std::string& body)
{
    std::filesystem::create_directories (file.parent_path());
    std::ofstream (file, std::ios::binary) << "#!/bin/sh\n" << body << "\n";
    std::filesystem::permissions (file, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write,
                                  std::filesystem::perm_options::replace);
}

std::string contentOf (const std::filesystem::path& file)
{
    // When the file cannot be opened, nothing is inserted into text and the result is empty.
    std::ifstream in (file, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

StandInPkexec::StandInPkexec (const std::filesystem::path& folder, std::optional<int> exitStatus)
    : file (folder / "pkexec"), record (folder / "pkexec-arguments")
{
    std::filesystem::create_directories (folder);
    // The script writes each argument on its own line into the record file, whose path is quoted
    // in single quotes. It then exits with the given status or, with none given, execs its
    // arguments as the command.
    std::ofstream (file, std::ios::binary) << "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" << record.string() << "'\n"
                                           << (exitStatus ? "exit " + std::to_string (*exitStatus) : std::string ("exec \"$@\"")) << "\n";
    std::filesystem::permissions (file, std::filesystem::perms::owner_all);
}

revura::process::ElevationStep StandInPkexec::elevation() const
{
    // The command line becomes this script followed by the original command unchanged, and the
    // refusal rule comes from pkexecElevation().
    return { [program = file.string()] (const std::vector<std::string>& commandLine) -> std::optional<std::vector<std::string>>
             {
                 std::vector<std::string> elevated { program };
                 elevated.insert (elevated.end(), commandLine.begin(), commandLine.end());
                 return elevated;
             },
             revura::process::pkexecElevation().refusal };
}

namespace
{

/** Sets or clears the folder's immutable attribute; whether that worked. */
bool setImmutable (const std::filesystem::path& folder, bool immutable)
{
    const int descriptor = ::open (folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (descriptor < 0)
        return false;
    int flags = 0;
    // Reading the flags first lets only the immutable bit change. A failure of either ioctl, for
    // example on a file system without the attribute, returns false.
    bool changed = ::ioctl (descriptor, FS_IOC_GETFLAGS, &flags) == 0;
    if (changed)
    {
        flags = immutable ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
        changed = ::ioctl (descriptor, FS_IOC_SETFLAGS, &flags) == 0;
    }
    ::close (descriptor);
    return changed;
}

} // namespace

UnwritableFolder::UnwritableFolder (std::filesystem::path path) : folder (std::move (path))
{
    // Root passes permission checks regardless of mode bits, so root gets the immutable attribute
    // and other users get mode 0555.
    if (::geteuid() == 0)
        made = setImmutable (folder, true);
    else
        made = ::chmod (folder.c_str(), 0555) == 0;
}

UnwritableFolder::~UnwritableFolder()
{
    // Nothing is undone unless the constructor succeeded. Mode 0755 is written back rather than
    // the folder's earlier mode.
    if (! made)
        return;
    if (::geteuid() == 0)
        setImmutable (folder, false);
    else
        ::chmod (folder.c_str(), 0755);
}

} // namespace updater_testing
