#include "PresetArchive.h"

#include "PathContainment.h"
#include "services/native/ArchiveEntryName.h"
#include "ZipArchiveReader.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <system_error>

namespace revura::bindings
{
namespace fs = std::filesystem;

namespace
{
/** The file an entry unpacks to: the part of its name after the last separator, or "" for a
    folder entry, a hidden file, or a name that is not safe anywhere on the way.
*/
std::optional<std::string> flatName (const ZipArchiveEntry& entry)
{
    auto name = entry.name;
    std::replace (name.begin(), name.end(), '\\', '/');

    if (services::archiveEntryNameFault (name))
        return std::nullopt;

    const auto leaf = name.substr (name.find_last_of ('/') + 1);
    if (entry.isFolder || leaf.empty() || leaf.front() == '.')
        return std::string();
    return leaf;
}

fs::path toPath (const juce::File& file)
{
    return fs::path (file.getFullPathName().toStdString());
}

/** A hidden name beside `target` that nothing uses yet. */
fs::path besideTarget (const fs::path& target, const char* purpose)
{
    return target.parent_path() / ("." + target.filename().string() + "." + purpose + "-" + juce::Uuid().toString().toStdString());
}

/** Removes a folder of ours on every way out unless it has been handed on. */
class StagingFolder
{
public:
    explicit StagingFolder (fs::path pathIn) : path (std::move (pathIn)) {}
    ~StagingFolder()
    {
        std::error_code ignored;
        if (! path.empty())
            fs::remove_all (path, ignored);
    }
    StagingFolder (const StagingFolder&) = delete;
    StagingFolder& operator= (const StagingFolder&) = delete;

    void release() { path.clear(); }
    const fs::path& get() const { return path; }

private:
    fs::path path;
};

juce::Result unpackEntries (ZipArchiveReader& zip, const std::vector<std::pair<const ZipArchiveEntry*, std::string>>& files,
                            const fs::path& folder)
{
    for (const auto& [entry, name] : files)
    {
        const auto output = folder / name;
        if (! isContainedIn (output, folder))
            return juce::Result::fail ("entry outside the target: " + juce::String::fromUTF8 (entry->name.c_str()));

        std::ofstream stream (output, std::ios::binary | std::ios::trunc);
        if (! stream)
            return juce::Result::fail ("cannot write " + juce::String::fromUTF8 (name.c_str()));
        if (const auto failed = zip.unpack (*entry, stream); ! failed.empty())
            return juce::Result::fail (juce::String::fromUTF8 (failed.c_str()) + ": " + juce::String::fromUTF8 (entry->name.c_str()));
    }
    return juce::Result::ok();
}

/** Puts the unpacked folder in target's place; what was there goes only once that succeeded. */
juce::Result swapIn (StagingFolder& staging, const fs::path& target)
{
    // Two installs of one preset may finish at once; their swaps must not interleave.
    static std::mutex swapping;
    const std::scoped_lock lock (swapping);

    std::error_code error;
    std::optional<StagingFolder> previous;
    if (fs::exists (fs::symlink_status (target, error)))
    {
        const auto aside = besideTarget (target, "replaced");
        fs::rename (target, aside, error);
        if (error)
            return juce::Result::fail ("cannot move the previous install aside");
        previous.emplace (aside);
    }

    fs::rename (staging.get(), target, error);
    if (error)
    {
        if (previous)
        {
            std::error_code ignored;
            fs::rename (previous->get(), target, ignored);
            previous->release();
        }
        return juce::Result::fail ("cannot put the install in place");
    }
    staging.release();
    return juce::Result::ok();
}
} // namespace

juce::Result extractZip (const juce::File& archive, const juce::File& target, const PresetArchiveLimits& limits)
{
    if (! archive.existsAsFile())
        return juce::Result::fail ("archive missing");

    // A file that is not an archive at all (an error page saved under the archive's name, for
    // example) is no install.
    const auto zip = ZipArchiveReader::open (toPath (archive), limits.maxEntries);
    if (zip.isFailure())
        return juce::Result::fail (juce::String::fromUTF8 (zip.getError().c_str()));
    auto& reader = **zip.getValue();
    if (reader.getEntries().empty())
        return juce::Result::fail ("archive holds no entries");

    std::vector<std::pair<const ZipArchiveEntry*, std::string>> files;
    std::uint64_t totalBytes = 0;
    for (const auto& entry : reader.getEntries())
    {
        const auto name = flatName (entry);
        if (! name)
            return juce::Result::fail ("unsafe entry name");
        if (name->empty())
            continue;
        if (entry.size > limits.maxEntryBytes || (totalBytes += entry.size) > limits.maxTotalBytes)
            return juce::Result::fail ("archive unpacks to too much");
        files.emplace_back (&entry, *name);
    }

    const auto targetPath = toPath (target);
    std::error_code error;
    fs::create_directories (targetPath.parent_path(), error);
    StagingFolder staging (besideTarget (targetPath, "unpacking"));
    if (error || ! fs::create_directory (staging.get(), error) || error)
        return juce::Result::fail ("cannot create a folder beside " + target.getFullPathName());

    if (auto unpacked = unpackEntries (reader, files, staging.get()); unpacked.failed())
        return unpacked;
    return swapIn (staging, targetPath);
}

} // namespace revura::bindings
