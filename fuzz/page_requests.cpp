// Requests the page makes under its private origin, as the browser hands them on: a path that
// starts with "/" and keeps its query and percent-escapes. Whatever the path, the answer is
// nothing or a file of the folder its route serves: the page folder (or its index page), or the
// user-audio folder for "/_audio/NAME"; only "/_file/" reads anywhere, as it is meant to. The
// home and runtime folders point into the fuzz folder, so the user-audio folder and "~" stay
// there too, and every file of the machine a path might reach instead reads as foreign.
#include "FuzzFolder.h"

#include "plugin/webview/PageResources.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

namespace
{
namespace fs = std::filesystem;

/** The page folder, the user-audio folder and files beside them, made once for the whole run. */
struct PageFolders
{
    PageFolders()
    {
        ::setenv ("HOME", (scratch.path() / "home").c_str(), 1);
        ::setenv ("XDG_RUNTIME_DIR", (scratch.path() / "run").c_str(), 1);
        fs::create_directories (scratch.path() / "home");
        fs::create_directories (pageRoot / "sub folder");
        std::ofstream (pageRoot / "index.html") << "page";
        std::ofstream (pageRoot / "main.js") << "page";
        std::ofstream (pageRoot / "sub folder" / "take 1.wav") << "page";
        std::ofstream (pageRoot / "~x") << "page";
        std::ofstream (scratch.path() / "secret.txt") << "outside";
        std::ofstream (scratch.path() / "home" / "secret.txt") << "outside";

        const auto audio = revura::userAudioDirectory();
        if (! audio.isDirectory() || ! audio.isAChildOf (juce::File (scratch.path().c_str())))
            std::abort();
        std::ofstream ((audio.getFullPathName() + "/take 1.wav").toStdString()) << "audio";
        std::ofstream ((audio.getParentDirectory().getFullPathName() + "/secret.txt").toStdString()) << "outside";
    }

    revura::fuzz::FuzzFolder scratch;
    fs::path pageRoot = scratch.path() / "page" / "dist";
};

enum class Route { page, audio, anywhere };

Route routeOf (std::string_view request)
{
    if (request.starts_with ("/_external/"))
        return Route::page;
    const auto path = request.substr (0, request.find_first_of ("?#"));
    if (path.starts_with ("/_file/"))
        return Route::anywhere;
    if (path.starts_with ("/_audio/") && path.find ('/', 8) == std::string_view::npos)
        return Route::audio;
    return Route::page;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    static const PageFolders folders;
    static const revura::PageResources resources (juce::File (folders.pageRoot.c_str()), [] (const std::string&) { return false; });

    std::string request (reinterpret_cast<const char*> (data), size);
    if (! request.starts_with ('/'))
        request.insert (0, "/");

    const auto served = resources.fetch (request);
    if (! served)
        return 0;
    const std::string text (served->data.begin(), served->data.end());
    switch (routeOf (request))
    {
        case Route::page:     if (text != "page") std::abort(); break;
        case Route::audio:    if (text != "audio") std::abort(); break;
        case Route::anywhere: break;
    }
    return 0;
}
