#pragma once

#include "revura/browser/BrowserView.h"

#include <juce_core/juce_core.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

namespace revura
{

/** Answers the page's requests under the private origin.

    - "/_audio/NAME": the file NAME of the user-audio folder (see userAudioDirectory);
    - "/_file/PATH": the file at the URL-encoded absolute PATH, anywhere on the machine (the page
      reads the user's sounds this way), named by at most maxPageFilePathBytes;
    - "/_external/ADDRESS": opens the URL-encoded ADDRESS outside (see openExternalAddress) and
      answers the page itself;
    - anything else: the file of that name in the page folder, and for a name that is no file
      there (a route of the page) the page's "index.html", with the reason logged.

    Escapes are decoded after the route is known; ".." in a page file's name never climbs above
    the page folder, and a name that is not UTF-8 once decoded names no file (a request that
    holds such bytes unescaped is answered with nothing at all). Files are read from disk on
    every request; nothing is cached. Only regular files of at most maxServedFileBytes are
    served: anything else (a FIFO, a device, a larger file) is answered with nothing, and the
    refusal logged.

    The user's files ("/_audio/" and "/_file/") can be large or lie on a slow disk, so the web
    view reads them off the message thread: userFileFor names the file on the message thread
    and readUserFile reads it on another. fetch does both at once (for the page's own files,
    and for tests).

    Threads: fetch and userFileFor on the message thread (the view asks there); readUserFile on
    any thread.
*/
class PageResources
{
public:
    using ExternalOpener = std::function<bool (const std::string& address)>;

    PageResources (juce::File pageRoot, ExternalOpener openExternal);

    /** The largest file served: 128 MiB, a sound of about 12 minutes in 24-bit stereo at 48 kHz. */
    static constexpr std::uint64_t maxServedFileBytes = std::uint64_t { 128 } << 20;

    std::optional<browser::BrowserResource> fetch (std::string_view path) const;

    /** For a request under "/_audio/" or "/_file/": the file it names, to be read by
        readUserFile (an empty File when it names none the page may read: the request is answered with
        nothing at once); nothing for every other request. Reads
        nothing from the file.
    */
    std::optional<juce::File> userFileFor (std::string_view path) const;

    /** The file's bytes, as served under "/_audio/" and "/_file/", read in chunks that check
        `stop`; nothing when the file cannot be served or the read was stopped.
    */
    static std::optional<browser::BrowserResource> readUserFile (const juce::File& file, std::stop_token stop = {});

    /** The MIME type the page's files are served with, by extension (as spelled, with its dot). */
    static std::string mimeTypeFor (const juce::File& file);

    /** The page folder of the running module: "dist" two levels above the module file. */
    static juce::File bundlePageRoot();

private:
    std::optional<browser::BrowserResource> fetchPageFile (juce::String relativeName) const;

    juce::File pageRoot;
    ExternalOpener openExternal;
};

/** The user-audio folder (see makeUserAudioFolder), made ready for writing; when it cannot be
    made, the failure is logged and its location returned. The page stores audio there and reads
    it back under "/_audio". */
juce::File userAudioDirectory();

} // namespace revura
