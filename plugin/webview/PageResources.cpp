#include "PageResources.h"

#include "plugin/logging/Logging.h"
#include "plugin/webview/UserAudioFolder.h"

#include <map>

namespace revura
{
namespace
{
constexpr std::string_view audioPrefix = "/_audio";
constexpr std::string_view filePrefix = "/_file/";
constexpr std::string_view externalPrefix = "/_external/";

std::optional<browser::BrowserResource> readAsResource (const juce::File& file, std::string mimeType)
{
    juce::MemoryBlock bytes;
    if (! file.loadFileAsData (bytes))
        return std::nullopt;

    const auto* data = static_cast<const std::uint8_t*> (bytes.getData());
    return browser::BrowserResource { { data, data + bytes.getSize() }, std::move (mimeType) };
}

std::optional<browser::BrowserResource> readExistingFile (const juce::File& file)
{
    if (! file.existsAsFile())
        return std::nullopt;
    return readAsResource (file, "application/octet-stream");
}

juce::String textAfterLast (std::string_view path, std::string_view marker)
{
    const auto start = path.rfind (marker) + marker.size();
    return juce::String::fromUTF8 (path.data() + start, static_cast<int> (path.size() - start));
}

juce::String urlDecoded (const juce::String& text)
{
    return juce::URL::removeEscapeChars (text);
}

enum class ReadFailure { none, locate, load };

struct PageFileRead
{
    std::optional<browser::BrowserResource> resource;
    ReadFailure failure = ReadFailure::none;
};

// Page files must lie inside the page folder: a request naming "/../" would otherwise read
// files of the machine under the page's own origin.
PageFileRead readPageFile (const juce::File& root, const juce::File& file)
{
    if (! file.isAChildOf (root) || ! file.existsAsFile())
        return { std::nullopt, ReadFailure::locate };

    auto resource = readAsResource (file, PageResources::mimeTypeFor (file));
    if (! resource)
        return { std::nullopt, ReadFailure::load };
    return { std::move (resource), ReadFailure::none };
}

std::string failureText (ReadFailure failure, std::string_view what, const juce::File& file)
{
    return std::string ("Failed to ") + (failure == ReadFailure::locate ? "locate" : "load") + std::string (what) + file.getFullPathName().toStdString();
}
} // namespace

PageResources::PageResources (juce::File pageRootIn, ExternalOpener openExternalIn)
    : pageRoot (std::move (pageRootIn)),
      openExternal (std::move (openExternalIn))
{
}

std::string PageResources::mimeTypeFor (const juce::File& file)
{
    static const std::map<juce::String, std::string> types {
        { ".html", "text/html" },
        { ".js", "application/javascript" },
        { ".css", "text/css" },
    };
    const auto type = types.find (file.getFileExtension());
    return type != types.end() ? type->second : "application/octet-stream";
}

juce::File PageResources::bundlePageRoot()
{
    return juce::File::getSpecialLocation (juce::File::currentExecutableFile).getParentDirectory().getParentDirectory().getChildFile ("dist");
}

std::optional<browser::BrowserResource> PageResources::fetch (std::string_view path) const
{
    const auto lastSlash = path.rfind ('/');
    if (lastSlash != std::string_view::npos && path.substr (0, lastSlash) == audioPrefix)
        return readExistingFile (userAudioDirectory().getChildFile (textAfterLast (path, "/")));

    if (path.starts_with (filePrefix))
    {
        const auto filePath = urlDecoded (textAfterLast (path, filePrefix));
        if (! juce::File::isAbsolutePath (filePath))
            return std::nullopt;
        return readExistingFile (juce::File (filePath));
    }

    if (path == "/")
        return fetchPageFile ("./index.html");

    if (path.starts_with (externalPrefix))
    {
        const auto address = urlDecoded (textAfterLast (path, externalPrefix)).toStdString();
        if (! openExternal || ! openExternal (address))
            logWarn ("Refused to open external address: " + address);
        return fetchPageFile ("./index.html");
    }

    return fetchPageFile ("." + juce::String::fromUTF8 (path.data(), static_cast<int> (path.size())));
}

std::optional<browser::BrowserResource> PageResources::fetchPageFile (juce::String relativeName) const
{
    const auto file = pageRoot.getChildFile (relativeName);
    auto read = readPageFile (pageRoot, file);
    if (read.resource)
        return std::move (read.resource);

    logWarn (failureText (read.failure, " web resource: ", file));
    logInfo ("Attempting to load root web resource");

    const auto index = pageRoot.getChildFile ("./index.html");
    auto root = readPageFile (pageRoot, index);
    if (! root.resource)
        logError (failureText (root.failure, " root web resource: ", index));
    return std::move (root.resource);
}

juce::File userAudioDirectory()
{
    auto made = makeUserAudioFolder();
    if (const auto* error = std::get_if<std::string> (&made))
    {
        logError (*error);
        return userAudioFolderLocation();
    }
    return std::get<juce::File> (made);
}

} // namespace revura
