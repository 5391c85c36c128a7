#include "DataDirectory.h"

#include "revura/folders/KnownFolders.h"

namespace revura
{
namespace
{
// JUCE's own answer for the configuration folder ignores $XDG_CONFIG_HOME, so the known folders
// decide; without a home folder at all, JUCE's answer is the last resort.
juce::File folderOr (const std::optional<std::filesystem::path>& folder, const juce::File& fallback)
{
    return folder ? juce::File (juce::String::fromUTF8 (folder->c_str())) : fallback;
}

juce::File productFolder (const juce::File& root, const juce::String& productFolderName)
{
    return root.getChildFile ("Revura").getChildFile (productFolderName);
}
} // namespace

juce::File makeDataDirectory (std::string_view productFolderName)
{
    const auto configuration = folderOr (folders::currentKnownFolders().roamingAppData,
                                         juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory));
    return productFolder (configuration, juce::String::fromUTF8 (productFolderName.data(), static_cast<int> (productFolderName.size())));
}

WebViewFolders makeWebViewFolders (const juce::String& productFolderName, const juce::String& hostFileName)
{
    const auto known = folders::currentKnownFolders();
    const auto fallback = juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory);
    return { productFolder (folderOr (known.localAppData, fallback), productFolderName).getChildFile ("wv").getChildFile (hostFileName),
             productFolder (folderOr (known.cache, fallback), productFolderName).getChildFile ("wv").getChildFile (hostFileName) };
}

} // namespace revura
