#pragma once

#include <juce_core/juce_core.h>

#include <string_view>

namespace revura
{

/** The data folder of a product: the user's configuration folder ($XDG_CONFIG_HOME, by default
    ~/.config) / "Revura" / the product folder name. Only the path is built; nothing is created.
*/
juce::File makeDataDirectory (std::string_view productFolderName);

/** Where the page's browser keeps what it stores (cookies, local storage) and what it caches,
    for one product and one host program: $XDG_DATA_HOME (~/.local/share) and $XDG_CACHE_HOME
    (~/.cache), each / "Revura" / the product folder name / "wv" / the host program's file name.
    Only the paths are built.
*/
struct WebViewFolders
{
    juce::File storage;
    juce::File cache;
};

WebViewFolders makeWebViewFolders (const juce::String& productFolderName, const juce::String& hostFileName);

} // namespace revura
