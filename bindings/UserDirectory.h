#pragma once

#include "bindings/tokens/Result.h"

#include <juce_core/juce_core.h>

#include <optional>
#include <string>

namespace revura
{
class IntegrationAudioProcessor;
}

namespace revura::bindings
{

/** The folders the page's file functions address by name. The numbers are part of the table the
    page relies on; they never change.
*/
enum class UserDirectory
{
    userFiles = 0,
    pluginData = 1,
    userAudio = 2,
    downloads = 3,
    revuraFolder = 4,
};

/** The directory the page names ("UserFilesDirectory", ...; compared exactly), or nothing. */
std::optional<UserDirectory> findUserDirectory (const std::string& name);

/** The directory the page names; throws std::out_of_range "invalid unordered_map<K, T> key" for a
    name that is not in the table, the text the page sees when the call is rejected.
*/
UserDirectory lookUpUserDirectory (const std::string& name);

/** The folder of a directory. Only the user-audio folder is created (see getUserAudioDirectory);
    fails with "Revura folder is not available" before the user's sounds folder is known and with
    "Unknown user directory" for a number outside the table.

    Threads: message thread (it reads the processor's sounds folder).
*/
Result<juce::File> resolveUserDirectory (UserDirectory directory, IntegrationAudioProcessor& processor);

/** The file a page-given relative path names inside a directory's folder, or "Invalid file path"
    when it would not lie strictly inside it: ".." that climbs out, an absolute path elsewhere, the
    folder itself, a component beginning with "~", or a path that leaves the folder through a
    symbolic link in it or passes a link that leads nowhere. Nothing is created.

    Threads: message thread.
*/
Result<juce::File> resolveFilePath (const std::string& relativePath, UserDirectory directory, IntegrationAudioProcessor& processor);

/** The user-audio folder, which the view serves under "/_audio" (userAudioDirectory of the
    page resources: private to the user, made ready for writing); what the folder holds stays.
*/
juce::File getUserAudioDirectory();

/** Home / "Downloads" when that is a folder, otherwise home. */
juce::File getDownloadsDirectory();

/** The instance's data folder / "logs", where its log files lie. */
juce::File getLogsDirectory (const IntegrationAudioProcessor& processor);

} // namespace revura::bindings
