#pragma once

#include <filesystem>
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

/** Writes an executable shell installer (mode 0600 as downloads are: the install step must make it
    executable itself). */
void writeScript (const std::filesystem::path& file, const std::string& body);

/** The whole content of a file; empty when it cannot be read. */
std::string contentOf (const std::filesystem::path& file);

} // namespace updater_testing
