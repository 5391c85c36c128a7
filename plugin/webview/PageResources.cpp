#include "PageResources.h"

#include "PageFilePath.h"
#include "RequestPath.h"
#include "plugin/logging/Logging.h"
#include "plugin/webview/UserAudioFolder.h"
#include "services/native/Utf8.h"

#include "revura/files/RegularFile.h"

#include <algorithm>
#include <filesystem>
#include <map>
#include <stop_token>

namespace revura
{
namespace
{
constexpr std::string_view audioPrefix = "/_audio";
constexpr std::string_view filePrefix = "/_file/";
constexpr std::string_view externalPrefix = "/_external/";

/** The file's bytes. Only a regular file of at most maxServedFileBytes is read: a FIFO, a
    device or a huge file would hold the reading thread for good. A read that `stop` ends
    answers nothing, silently: whoever asked is going away.
*/
std::optional<browser::BrowserResource> readAsResource (const juce::File& file, std::string mimeType, std::stop_token stop = {})
{
    const auto path = file.getFullPathName().toStdString();
    std::error_code error;
    auto bytes = files::readRegularFile (path, PageResources::maxServedFileBytes, error, std::move (stop));
    if (error == std::errc::file_too_large)
        logWarn ("Refused to serve " + path + ": larger than " + std::to_string (PageResources::maxServedFileBytes) + " bytes");
    else if (error == std::errc::invalid_argument)
        logWarn ("Refused to serve " + path + ": not a regular file");
    if (error)
        return std::nullopt;
    return browser::BrowserResource { std::move (bytes), std::move (mimeType) };
}

/** The file of the machine the page names under "/_file/" by its encoded absolute path. */
std::optional<juce::File> namedFile (std::string_view encodedPath)
{
    const auto decoded = formDecoded (encodedPath);
    return decoded ? pageNamedFile (*decoded) : std::nullopt;
}

// A decoded name could say "..", hold a "/" (from "%2F"), start with "~", which JUCE takes
// for a home folder, or hold bytes that JUCE reads as "." or "/": only a plain UTF-8 name
// stays inside the user-audio folder.
std::optional<juce::File> userAudioFile (std::string_view encodedName)
{
    const auto name = percentDecoded (encodedName);
    if (! name || ! services::utf8::isValid (*name) || name->empty() || *name == "." || *name == ".."
        || name->starts_with ('~') || name->find ('/') != std::string::npos)
        return std::nullopt;

    const auto folder = userAudioDirectory();
    const auto file = folder.getChildFile (juce::String::fromUTF8 (name->data(), static_cast<int> (name->size())));
    if (file.getParentDirectory() != folder)
        return std::nullopt;
    return file;
}

enum class ReadFailure { none, locate, load };

struct PageFileRead
{
    std::optional<browser::BrowserResource> resource;
    ReadFailure failure = ReadFailure::none;
};

/** True when `file` lies below `folder` by its path, with no ".." on the way. Linear in the
    path however many steps it has: JUCE's isAChildOf recurses once a step and parses the whole
    path again each time, which for a long request took the message thread for seconds or
    overflowed its stack.
*/
bool liesBelow (const juce::File& file, const juce::File& folder)
{
    const std::filesystem::path path (file.getFullPathName().toStdString());
    const std::filesystem::path base (folder.getFullPathName().toStdString());
    const auto [step, baseStep] = std::mismatch (path.begin(), path.end(), base.begin(), base.end());
    return baseStep == base.end() && step != path.end()
        && std::none_of (step, path.end(), [] (const std::filesystem::path& part) { return part == ".."; });
}

// Page files must lie inside the page folder: a request naming "/../" would otherwise read
// files of the machine under the page's own origin.
PageFileRead readPageFile (const juce::File& root, const juce::File& file)
{
    if (! liesBelow (file, root) || ! file.existsAsFile())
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

std::optional<browser::BrowserResource> PageResources::fetch (std::string_view requested) const
{
    // JUCE strings keep bytes that are not UTF-8 as they come and later read them as other
    // characters (a stray 0xAF or an overlong form as "/", 0xAE as "."), which walks a path past
    // every check made on its bytes. The browser escapes every such byte, so a request that
    // holds one raw names nothing; escaped ones are checked once decoded, below.
    if (! services::utf8::isValid (requested))
        return std::nullopt;

    if (const auto file = userFileFor (requested))
        return readUserFile (*file);

    // An external address carries its own query, so only the other paths lose theirs.
    if (requested.starts_with (externalPrefix))
    {
        const auto decoded = formDecoded (requested.substr (requested.rfind (externalPrefix) + externalPrefix.size()));
        const auto address = decoded.value_or (std::string());
        if (! decoded || ! services::utf8::isValid (address) || ! openExternal || ! openExternal (address))
            logWarn ("Refused to open external address: " + address);
        return fetchPageFile ("./index.html");
    }

    const auto path = withoutQueryAndFragment (requested);
    if (path == "/")
        return fetchPageFile ("./index.html");

    // Decoded only now: an escaped "/" or ".." must not change which prefix a path has. The
    // decoded path is then read as a browser reads a URL path: ".." never climbs above the page
    // folder, and the name handed to JUCE holds no "." or ".." at all: JUCE's own clean-up of
    // ".." can drop the leading separator and leave a relative "~name", somebody's home folder
    // to it. The relative name starts with "./", so JUCE never reads a decoded "~" as a home
    // folder, and the page folder's containment check still applies. A name that would decode
    // to a NUL byte is looked up as sent, and so names no file, as does one that is not UTF-8
    // once decoded.
    const auto decoded = services::utf8::decodeLossy (percentDecoded (path).value_or (std::string (path)));
    const auto name = std::filesystem::path ("/" + decoded).lexically_normal().string();
    return fetchPageFile ("." + juce::String::fromUTF8 (name.data(), static_cast<int> (name.size())));
}

std::optional<juce::File> PageResources::userFileFor (std::string_view requested) const
{
    if (! services::utf8::isValid (requested))
        return std::nullopt;

    const auto path = withoutQueryAndFragment (requested);

    const auto lastSlash = path.rfind ('/');
    if (lastSlash != std::string_view::npos && path.substr (0, lastSlash) == audioPrefix)
        return userAudioFile (path.substr (lastSlash + 1)).value_or (juce::File());

    if (path.starts_with (filePrefix))
        return namedFile (path.substr (path.rfind (filePrefix) + filePrefix.size())).value_or (juce::File());

    return std::nullopt;
}

std::optional<browser::BrowserResource> PageResources::readUserFile (const juce::File& file, std::stop_token stop)
{
    return readAsResource (file, "application/octet-stream", std::move (stop));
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
