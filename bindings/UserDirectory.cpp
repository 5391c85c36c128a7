/*
 * Maps the page's directory names to UserDirectory values and those values to folders on disk,
 * then resolves page-given relative paths inside them. A name goes through findUserDirectory (or
 * lookUpUserDirectory, which throws instead), the value through resolveUserDirectory, and
 * resolveFilePath joins that folder with resolveInside so that a path outside the folder fails.
 * Only the plug-in data folder and the Revura folder come from the processor; the others come from
 * the user's home or application-data locations.
 */
#include "UserDirectory.h"

#include "PathContainment.h"
#include "plugin/IntegrationAudioProcessor.h"
#include "plugin/webview/PageResources.h"

#include <stdexcept>
#include <unordered_map>

namespace revura::bindings
{
namespace
{
// Keys are matched exactly, case included, so "downloadsDirectory" finds nothing.
const std::unordered_map<std::string, UserDirectory> directoriesByName {
    { "UserFilesDirectory", UserDirectory::userFiles },
    { "PluginDataDirectory", UserDirectory::pluginData },
    { "UserAudioDirectory", UserDirectory::userAudio },
    { "DownloadsDirectory", UserDirectory::downloads },
    { "RevuraFolder", UserDirectory::revuraFolder },
};
} // namespace

std::optional<UserDirectory> findUserDirectory (const std::string& name)
{
    if (const auto found = directoriesByName.find (name); found != directoriesByName.end())
        return found->second;
    return std::nullopt;
}

UserDirectory lookUpUserDirectory (const std::string& name)
{
    if (const auto directory = findUserDirectory (name))
        return *directory;
    throw std::out_of_range ("invalid unordered_map<K, T> key");
}

Result<juce::File> resolveUserDirectory (UserDirectory directory, IntegrationAudioProcessor& processor)
{
    switch (directory)
    {
        case UserDirectory::userFiles:
            return Result<juce::File>::success (juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory)
                                                    .getChildFile ("Revura")
                                                    .getChildFile ("Plug-in"));
        case UserDirectory::pluginData:
            return Result<juce::File>::success (processor.getDataDirectory());
        case UserDirectory::userAudio:
            return Result<juce::File>::success (getUserAudioDirectory());
        case UserDirectory::downloads:
            return Result<juce::File>::success (getDownloadsDirectory());
        case UserDirectory::revuraFolder:
            // A missing path and an empty one both count as not available.
            if (const auto path = processor.getRevuraFolderPath(); path && ! path->empty())
                return Result<juce::File>::success (juce::File (*path));
            return Result<juce::File>::failure ("Revura folder is not available");
    }
    // Reached only for a value outside the five enumerators, e.g. static_cast<UserDirectory> (7).
    return Result<juce::File>::failure ("Unknown user directory");
}

Result<juce::File> resolveFilePath (const std::string& relativePath, UserDirectory directory, IntegrationAudioProcessor& processor)
{
    auto folder = resolveUserDirectory (directory, processor);
    // A folder failure is returned unchanged, so the page sees its own message rather than
    // "Invalid file path".
    if (folder.isFailure())
        return folder;

    const auto candidate = resolveInside (*folder.getValue(), relativePath);
    if (! candidate)
        return Result<juce::File>::failure ("Invalid file path");
    return Result<juce::File>::success (*candidate);
}

juce::File getUserAudioDirectory()
{
    return userAudioDirectory();
}

juce::File getDownloadsDirectory()
{
    const auto home = juce::File::getSpecialLocation (juce::File::userHomeDirectory);
    const auto downloads = home.getChildFile ("Downloads");
    // Falls back to home when Downloads is missing or is a plain file. Nothing is created here.
    return downloads.isDirectory() ? downloads : home;
}

juce::File getLogsDirectory (const IntegrationAudioProcessor& processor)
{
    return processor.getDataDirectory().getChildFile ("logs");
}

} // namespace revura::bindings
