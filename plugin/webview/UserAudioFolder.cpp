/*
 * Finds and prepares the private folder for user audio using POSIX calls. userAudioFolderLocation
 * picks a base folder from the environment. makeUserAudioFolder creates that base with JUCE, then
 * passes the "revura" level and the "user-audio" level to makePrivateFolder, which checks each one
 * without following links. It returns either the folder or a failure text.
 */
#include "UserAudioFolder.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace revura
{
namespace
{
/** An environment variable holding an absolute path, or an empty file. */
juce::File folderFromEnvironment (const char* name)
{
    const auto* value = std::getenv (name);
    // A relative path is refused, so the folder never ends up under the current directory.
    if (value == nullptr || value[0] != '/')
        return {};
    return juce::File (juce::String::fromUTF8 (value));
}

std::string failure (const juce::File& folder, int error)
{
    return "Failed to create the user audio folder: " + folder.getFullPathName().toStdString() + " (" + std::strerror (error) + ")";
}

/** Creates one private folder level, or accepts an existing one that is this user's own folder
    (not a link), setting its mode to 0700. 0, or the errno of what failed. */
int makePrivateFolder (const juce::File& folder, bool replaceNonFolder)
{
    const auto path = folder.getFullPathName().toStdString();
    // lstat does not follow links, so a link at the path is seen as something other than a folder;
    // only a level passed with replaceNonFolder is removed this way.
    struct stat info {};
    if (::lstat (path.c_str(), &info) == 0 && ! S_ISDIR (info.st_mode) && replaceNonFolder && ::unlink (path.c_str()) != 0)
        return errno;
    // An existing entry is accepted here; the second lstat then checks that it is a real folder
    // owned by this user.
    if (::mkdir (path.c_str(), 0700) != 0 && errno != EEXIST)
        return errno;
    if (::lstat (path.c_str(), &info) != 0)
        return errno;
    if (! S_ISDIR (info.st_mode))
        return ENOTDIR;
    if (info.st_uid != ::geteuid())
        return EPERM;
    // The 07777 mask also catches setuid, setgid and sticky bits; chmod runs only when the mode
    // differs from 0700.
    if ((info.st_mode & 07777) != 0700 && ::chmod (path.c_str(), 0700) != 0)
        return errno;
    return 0;
}
} // namespace

juce::File userAudioFolderLocation()
{
    auto base = folderFromEnvironment ("XDG_RUNTIME_DIR");
    if (base == juce::File())
    {
        base = folderFromEnvironment ("XDG_CACHE_HOME");
        if (base == juce::File())
            base = juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile (".cache");
    }
    return base.getChildFile ("revura").getChildFile ("user-audio");
}

std::variant<juce::File, std::string> makeUserAudioFolder()
{
    const auto folder = userAudioFolderLocation();
    const auto parent = folder.getParentDirectory();
    if (! parent.getParentDirectory().createDirectory())
        return failure (parent.getParentDirectory(), errno);
    if (const auto error = makePrivateFolder (parent, false))
        return failure (parent, error);
    if (const auto error = makePrivateFolder (folder, true))
        return failure (folder, error);
    return folder;
}

bool makeUserAudioFilePrivate (const juce::File& file)
{
    return ::chmod (file.getFullPathName().toRawUTF8(), 0600) == 0;
}

} // namespace revura
