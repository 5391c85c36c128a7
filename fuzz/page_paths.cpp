// Paths the page names in its file functions (__resolveFilePathOnDisk__, __writeFileToDisk__,
// __storeAudioFile__ and the others), resolved inside one of the user's folders as they resolve
// them: any path names a file strictly inside the folder, never through a link that leads out
// or nowhere, or is refused. The folder holds what a user's folder may hold: files, subfolders,
// a link to a folder elsewhere, a link that leads nowhere and a link loop; it is also reached
// once through a link of its own, as a Downloads folder that lives on another disk is.
//
// Each input is tried as the page sends it (relative, or absolute anywhere) and once more behind
// the folder's own path, so that absolute paths into the folder and "/../" out of it are tried
// without the fuzzer having to guess the folder's name.
#include "FuzzFolder.h"

#include "PathContainment.h"

#include <sys/stat.h>

#include <algorithm>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

namespace
{
namespace fs = std::filesystem;

/** The user's folder, and a link to it, made once for the whole run. */
struct UserFolder
{
    UserFolder()
    {
        const auto outside = scratch.path() / "outside";
        fs::create_directories (root / "sub");
        fs::create_directories (outside);
        std::ofstream (root / "file.txt") << "inside";
        std::ofstream (root / "sub" / "inner.txt") << "inside";
        std::ofstream (outside / "secret.txt") << "outside";
        fs::create_directory_symlink ("../outside", root / "escape");
        fs::create_directory_symlink (outside, root / "escape-absolute");
        fs::create_symlink ("../nowhere", root / "dangling");
        fs::create_symlink ("loop", root / "loop");
        fs::create_directory_symlink ("sub", root / "inward");
        fs::create_directory_symlink (root, linkedRoot);

        char resolved[PATH_MAX];
        if (::realpath (root.c_str(), resolved) == nullptr)
            std::abort();
        realRoot = resolved;
    }

    revura::fuzz::FuzzFolder scratch;
    fs::path root = scratch.path() / "user";
    fs::path linkedRoot = scratch.path() / "user-link";
    std::string realRoot;
};

bool isPlainName (std::string_view text)
{
    return ! text.empty() && text.size() <= 255 && std::all_of (text.begin(), text.end(), [] (char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
    });
}

bool isLink (const std::string& path)
{
    struct stat status {};
    return ::lstat (path.c_str(), &status) == 0 && S_ISLNK (status.st_mode);
}

/** Aborts unless `file` lies strictly inside `folder`: below it by its text, with no step that
    climbs, stays or names a home folder, past no link that leads nowhere, and below the folder's
    real location once every link on the way is followed.
*/
void requireInside (const juce::File& file, const std::string& folder, const UserFolder& user)
{
    const auto text = file.getFullPathName().toStdString();
    if (text.size() <= folder.size() + 1 || ! text.starts_with (folder + "/"))
        std::abort();

    // The deepest part of the path that exists: every link on the way there must lead somewhere.
    auto existing = folder;
    for (std::size_t start = folder.size() + 1; start <= text.size();)
    {
        const auto end = std::min (text.find ('/', start), text.size());
        const std::string_view step (text.data() + start, end - start);
        if (step.empty() || step == "." || step == ".." || step.starts_with ('~'))
            std::abort();

        const auto next = text.substr (0, end);
        struct stat own {}, followed {};
        if (::lstat (next.c_str(), &own) != 0)
            break;
        if (::stat (next.c_str(), &followed) != 0)
            std::abort(); // a link that dangles or loops: writing through it creates what it names
        existing = next;
        start = end + 1;
    }

    char resolved[PATH_MAX];
    if (::realpath (existing.c_str(), resolved) == nullptr)
        std::abort();
    const std::string real (resolved);
    if (real != user.realRoot && ! real.starts_with (user.realRoot + "/"))
        std::abort();

    // The folder the file functions create before writing is the folder or lies inside it too.
    const auto parent = file.getParentDirectory().getFullPathName().toStdString();
    if (parent != folder && ! parent.starts_with (folder + "/"))
        std::abort();
}

void resolveIn (const std::string& folder, const std::string& path, const UserFolder& user)
{
    const auto file = revura::bindings::resolveInside (juce::File (juce::String::fromUTF8 (folder.c_str())), path);
    if (file)
        requireInside (*file, folder, user);

    // A plain name that is no link is never refused, and names exactly that file.
    const auto name = path.starts_with (folder + "/") ? path.substr (folder.size() + 1) : path;
    if (isPlainName (name) && ! isLink (user.root / name)
        && (! file || file->getFullPathName().toStdString() != folder + "/" + name))
        std::abort();
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    static const UserFolder user;
    const std::string path (reinterpret_cast<const char*> (data), size);

    for (const auto& folder : { user.root.string(), user.linkedRoot.string() })
    {
        resolveIn (folder, path, user);
        resolveIn (folder, folder + "/" + path, user);
    }
    return 0;
}
