#include "PageFilePath.h"

#include "services/native/Utf8.h"

#include <filesystem>

namespace revura
{

std::optional<std::string> normalisedAbsolutePath (std::string_view path)
{
    if (path.size() > maxPageFilePathBytes || ! path.starts_with ('/') || path.find ('\0') != std::string_view::npos)
        return std::nullopt;

    // The length is bounded first, so the library's normaliser has little to do. It keeps a
    // trailing separator, and this C++ library leaves a path of separators alone ("///").
    auto normal = std::filesystem::path (path).lexically_normal().native();
    if (normal.find_first_not_of ('/') == std::string::npos)
        return std::string ("/");
    if (normal.ends_with ('/'))
        normal.pop_back();
    return normal;
}

std::optional<juce::File> pageNamedFile (std::string_view path)
{
    if (! services::utf8::isValid (path))
        return std::nullopt;
    const auto normal = normalisedAbsolutePath (path);
    if (! normal)
        return std::nullopt;
    return juce::File (juce::String::fromUTF8 (normal->data(), static_cast<int> (normal->size())));
}

} // namespace revura
