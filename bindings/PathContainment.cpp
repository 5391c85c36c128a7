#include "PathContainment.h"

#include "services/native/Utf8.h"

#include <algorithm>
#include <system_error>

namespace revura::bindings
{
namespace fs = std::filesystem;

namespace
{
fs::path toPath (const juce::File& file)
{
    return fs::path (file.getFullPathName().toStdString());
}

/** The path without "." and ".." and without a trailing separator. */
fs::path normalised (const fs::path& path)
{
    auto normal = path.lexically_normal();
    if (! normal.has_filename() && normal.has_parent_path() && normal != normal.root_path())
        normal = normal.parent_path();
    return normal;
}

bool isStrictlyBelow (const fs::path& candidate, const fs::path& folder)
{
    const auto relative = candidate.lexically_relative (folder);
    return ! relative.empty() && relative != "." && *relative.begin() != "..";
}

/** True when a component between `folder` and `candidate` is a symbolic link that does not lead
    to anything that exists.
*/
bool passesDanglingLink (const fs::path& candidate, const fs::path& folder)
{
    auto walked = folder;
    for (const auto& part : candidate.lexically_relative (folder))
    {
        walked /= part;
        std::error_code error;
        const auto own = fs::symlink_status (walked, error);
        if (error || ! fs::exists (own))
            return false; // nothing beyond a missing component exists either
        if (fs::is_symlink (own) && ! fs::exists (fs::status (walked, error)))
            return true;
    }
    return false;
}
} // namespace

bool isContainedIn (const fs::path& candidatePath, const fs::path& folderPath)
{
    const auto candidate = normalised (candidatePath);
    const auto folder = normalised (folderPath);
    if (! candidate.is_absolute() || ! folder.is_absolute() || ! isStrictlyBelow (candidate, folder))
        return false;
    if (passesDanglingLink (candidate, folder))
        return false;

    // The page may not reach outside through a link planted inside the folder.
    std::error_code candidateError, folderError;
    const auto resolvedCandidate = fs::weakly_canonical (candidate, candidateError);
    const auto resolvedFolder = fs::weakly_canonical (folder, folderError);
    return ! candidateError && ! folderError && isStrictlyBelow (resolvedCandidate, resolvedFolder);
}

bool isContainedIn (const juce::File& candidate, const juce::File& folder)
{
    return isContainedIn (toPath (candidate), toPath (folder));
}

std::optional<juce::File> resolveInside (const juce::File& folder, const std::string& path)
{
    if (! services::utf8::isValid (path) || path.find ('\0') != std::string::npos)
        return std::nullopt;

    // The page writes paths with either separator.
    auto text = path;
    std::replace (text.begin(), text.end(), '\\', '/');
    const fs::path given (text);
    if (std::any_of (given.begin(), given.end(), [] (const fs::path& part) { return part.native().starts_with ('~'); }))
        return std::nullopt;

    const auto base = normalised (toPath (folder));
    const auto candidate = normalised (given.is_absolute() ? given : base / given);
    if (! isContainedIn (candidate, base))
        return std::nullopt;
    return juce::File (juce::String::fromUTF8 (candidate.c_str()));
}

} // namespace revura::bindings
