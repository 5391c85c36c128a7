#pragma once

#include <juce_core/juce_core.h>

#include <string_view>

namespace revura
{

/** The data folder of a product: the user's application data folder / "Revura" / the product
    folder name. Only the path is built; nothing is created.
*/
juce::File makeDataDirectory (std::string_view productFolderName);

} // namespace revura
