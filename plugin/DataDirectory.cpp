#include "DataDirectory.h"

namespace revura
{

juce::File makeDataDirectory (std::string_view productFolderName)
{
    return juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory)
        .getChildFile ("Revura")
        .getChildFile (juce::String::fromUTF8 (productFolderName.data(), static_cast<int> (productFolderName.size())));
}

} // namespace revura
