#include "PageFilePath.h"

#include "services/native/Utf8.h"

namespace revura
{

std::optional<std::string> normalisedAbsolutePath (std::string_view path)
{
    if (path.size() > maxPageFilePathBytes || ! path.starts_with ('/') || path.find ('\0') != std::string_view::npos)
        return std::nullopt;

    // Steps are appended to the result as they come; ".." drops the last one by cutting the
    // result back to its last separator, so every byte is looked at a bounded number of times.
    std::string normal;
    normal.reserve (path.size());
    std::size_t start = 0;
    while (start < path.size())
    {
        auto end = path.find ('/', start);
        if (end == std::string_view::npos)
            end = path.size();
        const auto step = path.substr (start, end - start);
        start = end + 1;

        if (step.empty() || step == ".")
            continue;
        if (step == "..")
        {
            normal.resize (normal.empty() ? 0 : normal.rfind ('/'));
            continue;
        }
        normal += '/';
        normal += step;
    }
    return normal.empty() ? std::string ("/") : normal;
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
