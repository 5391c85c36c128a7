// Downloads, preset installs and proxied requests from the page end to end: a processor with a
// headless view, a real HTTP server on 127.0.0.1 and real folders in temporary places.
#include "CraftedZip.h"
#include "LocalHttpServer.h"
#include "PageFunctionTestSupport.h"
#include "ScopedHome.h"
#include "TemporaryFolder.h"
#include "plugin/RevuraFolder.h"
#include "services/PluginServices.h"

#include "revura/folders/KnownFolders.h"

#include <gtest/gtest.h>

namespace revura
{
namespace
{
using test::SettlingPage;

// A settling page whose view is opened as soon as it is built, so each test can call page
// functions at once. It sets no revura folder, and the preset cases in the argument table depend
// on that.
struct DownloadPage : SettlingPage
{
    DownloadPage() { openView(); }
};

// One argument check: the page function to call, its argument array, and the exact text its
// rejection must carry.
struct ImmediateCase
{
    std::string function;
    nlohmann::json params;
    std::string error;
};

class DownloadPageFunctionArguments : public ::testing::TestWithParam<ImmediateCase> {};

// A refusal must come back inside the call itself, as one reply and no later script, so nothing
// was downloaded, resolved or posted first.
TEST_P (DownloadPageFunctionArguments, are_refused_before_anything_is_done)
{
    test::ScopedHome home;
    DownloadPage page;
    const auto replies = page.call (GetParam().function, GetParam().params);
    // A second reply would mean work had started before the arguments were checked.
    ASSERT_EQ (replies.size(), 1u);
    EXPECT_EQ (replies[0], page.rejected (GetParam().error));
}

// The download function wants exactly three arguments, the last a folder name. That name is
// matched with its exact case, and an unknown one surfaces the map lookup's own exception text.
// The preset calls fail for want of a revura folder. The plain proxy post takes exactly two
// strings, and the form-data post takes a string first.
INSTANTIATE_TEST_SUITE_P (PageFunctions, DownloadPageFunctionArguments, ::testing::Values (
    ImmediateCase { "__downloadFileToDisk__", R"(["a.bin", "http://127.0.0.1:1/a"])"_json, "Invalid arguments" },
    ImmediateCase { "__downloadFileToDisk__", R"(["a.bin", 5, "DownloadsDirectory"])"_json, "Invalid arguments" },
    ImmediateCase { "__downloadFileToDisk__", R"(["a.bin", "http://127.0.0.1:1/a", "downloadsdirectory"])"_json, "invalid unordered_map<K, T> key" },
    ImmediateCase { "__downloadFileToDisk__", R"(["../a.bin", "http://127.0.0.1:1/a", "DownloadsDirectory"])"_json, "Invalid file path" },
    ImmediateCase { "__downloadFileToDisk__", R"(["a.bin", "http://127.0.0.1:1/a", "RevuraFolder"])"_json, "Revura folder is not available" },
    ImmediateCase { "__installPresetToDisk__", R"([{"pluginName":"Vital","packName":"p","filename":"f.vital","uuid":"u","url":"x"}])"_json,
                    "ERROR - installPresetToDisk: no revura folder set" },
    ImmediateCase { "__resolvePresetPathOnDisk__", R"([{"pluginName":"Vital","packName":"p","filename":"f.vital","uuid":"u"}])"_json,
                    "ERROR - resolvePresetPathOnDisk: no revura folder set" },
    ImmediateCase { "__proxyPostRequest__", R"(["http://127.0.0.1:1/"])"_json, "Invalid arguments" },
    ImmediateCase { "__proxyPostRequest__", R"(["http://127.0.0.1:1/", "{}", "x"])"_json, "Invalid arguments" },
    ImmediateCase { "__proxyPostRequest__", R"(["http://127.0.0.1:1/", 5])"_json, "Value is not a string" },
    ImmediateCase { "__proxyPostFormDataRequest__", R"([5, {}])"_json, "Value is not a string" },
    ImmediateCase { "__proxyPostFormDataRequest__", R"([])"_json, "Invalid arguments" }));

// Two calls for one file share a single download. The gated route holds the first request until
// release, the second call joins it, and both are resolved with the same path.
TEST (PageFunctions, a_download_creates_its_folder_and_answers_every_caller_of_the_same_file)
{
    test::ScopedHome home;
    // Only Downloads exists, so the sounds subfolder must be made by the download itself.
    home.getFile().getChildFile ("Downloads").createDirectory();
    test::LocalHttpServer server;
    DownloadPage page;

    const auto expected = home.getFile().getChildFile ("Downloads/sounds/kick.bin");
    // Once released, the gated route serves 5000 pattern bytes, as the final comparison checks.
    const auto args = nlohmann::json::array ({ "sounds/kick.bin", server.url ("/gated/kick/5000"), "DownloadsDirectory" });
    page.call ("__downloadFileToDisk__", args);
    // lastId is the first call's binding id, needed later to find its reply among the page's
    // scripts.
    const auto first = page.lastId;
    ASSERT_TRUE (server.waitForGatedRequests (1));
    EXPECT_FALSE (expected.exists()) << "the file appears only once the download is complete";

    // An empty reply list means the second call was neither refused nor served at once, but joined
    // the pending download.
    EXPECT_TRUE (page.call ("__downloadFileToDisk__", args).empty());
    server.release();
    // awaitSettled returns the second call's reply, so the first call's reply is looked for among
    // all scripts.
    EXPECT_EQ (page.awaitSettled(), page.resolved (expected.getFullPathName().toStdString()));
    const auto firstTarget = "window._fnBindings[" + std::to_string (first) + "].resolve(" + nlohmann::json (expected.getFullPathName().toStdString()).dump();
    // rfind with position 0 is a prefix test, so the script must begin with the first binding's
    // resolve of that path.
    EXPECT_TRUE (std::any_of (page.scripts->begin(), page.scripts->end(), [&] (const std::string& script) { return script.rfind (firstTarget, 0) == 0; }));

    juce::MemoryBlock bytes;
    ASSERT_TRUE (expected.loadFileAsData (bytes));
    EXPECT_EQ (std::string (static_cast<const char*> (bytes.getData()), bytes.getSize()), test::LocalHttpServer::patternBytes (5000));
    // One request proves the second call did not fetch the file again.
    EXPECT_EQ (server.requestCount ("/gated/kick/5000"), 1);
}

// A 404 rejects with the downloader's status text, and no a.bin is left in the home folder.
TEST (PageFunctions, a_failed_download_reaches_the_page_with_the_downloader_text)
{
    test::ScopedHome home;
    test::LocalHttpServer server;
    DownloadPage page;

    EXPECT_EQ (page.settle ("__downloadFileToDisk__", nlohmann::json::array ({ "a.bin", server.url ("/missing"), "DownloadsDirectory" })),
               SettlingPage::rejectsWith ("Download failed with status code 404"));
    EXPECT_FALSE (home.getFile().getChildFile ("a.bin").exists());
}

/** A page whose user has a sounds folder, with every known folder under a temporary root. */
struct PresetPage : DownloadPage
{
    // Setting a revura folder lets the preset functions get past their "no revura folder set"
    // refusal.
    PresetPage()
    {
        processor().setRevuraFolder (plugin_services::new_revura_folder (services::RevuraEnvironment::Production, "user", "folder"));
    }

    // Builds the one-element argument array the preset functions take. The url is left out for
    // path lookups, and the uuid 4f1c becomes the name of an unpacked install's folder.
    nlohmann::json request (const std::string& plugin, const std::string& filename, std::optional<std::string> url) const
    {
        nlohmann::json object { { "pluginName", plugin }, { "packName", "Pack" }, { "filename", filename }, { "uuid", "4f1c" } };
        if (url)
            object["url"] = *url;
        return nlohmann::json::array ({ object });
    }

    // root is declared before knownFolders, so it exists when the known folders are placed under
    // it and outlives them. Destinations such as home/Documents/... therefore land inside this
    // temporary root.
    test::TemporaryFolder root;
    folders::ScopedKnownFolders knownFolders { folders::KnownFolderLocations::underRoot (root.getFile().getFullPathName().toStdString()) };
};

// Builds a zip in memory. Each entry is stored at compression level 0 from a stream that keeps its
// own copy of the content, and the builder takes ownership of each new stream.
std::string zipBytes (const std::vector<std::pair<std::string, std::string>>& entries)
{
    juce::ZipFile::Builder builder;
    for (const auto& [name, content] : entries)
        builder.addEntry (new juce::MemoryInputStream (content.data(), content.size(), true), 0, juce::String (name), juce::Time::getCurrentTime());
    juce::MemoryOutputStream output;
    builder.writeToStream (output, nullptr);
    return { static_cast<const char*> (output.getData()), output.getDataSize() };
}

// Here an archive is unpacked into a folder named by the uuid. The pack/ level is flattened away,
// the .DS_Store entry is dropped, and the downloaded archive is removed.
TEST (PageFunctions, an_archived_preset_is_unpacked_flat_and_the_archive_removed)
{
    test::LocalHttpServer server;
    server.serveFile ("preset.zip", zipBytes ({ { "pack/", "" }, { "pack/a.fxp", "preset" }, { "pack/.DS_Store", "hidden" } }));
    PresetPage page;

    const auto reply = page.settle ("__installPresetToDisk__", page.request ("Tambrel", "preset.zip", server.url ("/files/preset.zip")));
    ASSERT_NE (reply.find ("reply.resolve("), std::string::npos) << reply;
    // 14 is the length of "reply.resolve(", so the substring up to ");" is the JSON string holding
    // the folder path.
    const juce::File folder (juce::String (nlohmann::json::parse (reply.substr (14, reply.find (");") - 14)).get<std::string>()));
    EXPECT_EQ (folder.getFileName(), "4f1c");

    // The search is recursive, so a leftover pack folder or hidden file would raise the count
    // above one.
    const auto files = folder.findChildFiles (juce::File::findFilesAndDirectories, true, "*", juce::File::FollowSymlinks::no);
    ASSERT_EQ (files.size(), 1);
    EXPECT_EQ (files[0].getFileName(), "a.fxp");
    EXPECT_EQ (files[0].loadFileAsString(), "preset");
    // The folder name with .zip added, 4f1c.zip beside it, must not remain.
    EXPECT_FALSE (folder.withFileExtension (".zip").exists());

    // The installed preset is found again.
    EXPECT_EQ (page.settle ("__resolvePresetPathOnDisk__", page.request ("Tambrel", "preset.zip", std::nullopt)),
               SettlingPage::resolvesWith (folder.getFullPathName().toStdString()));
}

// A body that is not an archive is refused as failing to unzip. A later lookup then resolves with
// an empty path, so nothing counts as installed.
TEST (PageFunctions, a_download_that_is_no_archive_is_no_install)
{
    test::LocalHttpServer server;
    server.serveFile ("broken.zip", "this is an error page, not an archive");
    PresetPage page;

    EXPECT_EQ (page.settle ("__installPresetToDisk__", page.request ("Tambrel", "broken.zip", server.url ("/files/broken.zip"))),
               SettlingPage::rejectsWith ("ERROR - installPresetToDisk: failed to unzip"));
    EXPECT_EQ (page.settle ("__resolvePresetPathOnDisk__", page.request ("Tambrel", "broken.zip", std::nullopt)), SettlingPage::resolvesWith (""));
}

// Here a preset is a plain file. Before install the lookup resolves empty, and the install writes
// the body unchanged to Presets/Pack under the plugin's known documents folder.
TEST (PageFunctions, a_plain_preset_downloads_to_its_destination)
{
    test::LocalHttpServer server;
    server.serveFile ("lead.vital", "{\"preset\":1}");
    PresetPage page;

    EXPECT_EQ (page.settle ("__resolvePresetPathOnDisk__", page.request ("Vital", "lead.vital", std::nullopt)), SettlingPage::resolvesWith (""));

    const auto reply = page.settle ("__installPresetToDisk__", page.request ("Vital", "lead.vital", server.url ("/files/lead.vital")));
    const auto expected = page.root.getFile().getChildFile ("home/Documents/Vital/Revura/Presets/Pack/lead.vital");
    EXPECT_EQ (reply, SettlingPage::resolvesWith (expected.getFullPathName().toStdString()));
    EXPECT_EQ (expected.loadFileAsString(), "{\"preset\":1}");
}

// Here a .zip name is not unpacked. The archive itself is the preset and is kept at its
// destination with its exact size.
TEST (PageFunctions, an_archive_named_as_its_own_destination_is_kept_as_the_preset)
{
    test::LocalHttpServer server;
    const auto archive = zipBytes ({ { "a.fxp", "preset" } });
    server.serveFile ("bank.zip", archive);
    PresetPage page;

    const auto expected = page.root.getFile().getChildFile ("home/Documents/Vital/Revura/Presets/Pack/bank.zip");
    EXPECT_EQ (page.settle ("__installPresetToDisk__", page.request ("Vital", "bank.zip", server.url ("/files/bank.zip"))),
               SettlingPage::resolvesWith (expected.getFullPathName().toStdString()));
    EXPECT_EQ (expected.getSize(), static_cast<juce::int64> (archive.size()));
}

/** The folder a settled install names, from its reply. */
juce::File installedFolder (const std::string& reply)
{
    // resolve holds nine characters, so the value starts nine past the match and runs to the first
    // ");" after it.
    const std::string resolve = ".resolve(";
    const auto start = reply.find (resolve);
    // A reply with no resolve, such as a rejection, gives a default File.
    if (start == std::string::npos)
        return {};
    const auto value = reply.substr (start + resolve.size(), reply.find (");", start) - start - resolve.size());
    return juce::File (juce::String (nlohmann::json::parse (value).get<std::string>()));
}

// The second request used to find the archive already unpacked and removed by the first, and
// reported "failed to unzip" for a preset that was installed.
TEST (PageFunctions, requests_that_join_one_preset_download_all_succeed)
{
    // The entry is 4000 bytes so that its size proves the unpacked file is whole. The gated route
    // holds the first download until release.
    test::LocalHttpServer server;
    server.serveFile ("joined.zip", zipBytes ({ { "a.fxp", std::string (4000, 'p') } }));
    PresetPage page;
    const auto request = page.request ("Tambrel", "joined.zip", server.url ("/gated-files/joined.zip"));

    page.call ("__installPresetToDisk__", request);
    const auto first = page.lastId;
    ASSERT_TRUE (server.waitForGatedRequests (1));
    // The second install of the same uuid joins the held download instead of replying at once.
    EXPECT_TRUE (page.call ("__installPresetToDisk__", request).empty());
    server.release();

    // The reply awaited is the second call's, and the first binding's reply must then name the
    // same folder.
    const auto second = page.awaitSettled();
    const auto folder = installedFolder (second);
    EXPECT_EQ (second, page.resolved (folder.getFullPathName().toStdString()));
    const auto firstReply = "window._fnBindings[" + std::to_string (first) + "].resolve(" + nlohmann::json (folder.getFullPathName().toStdString()).dump();
    // The first reply may arrive after the second, so the message loop runs until it appears.
    EXPECT_TRUE (test::runMessageLoopUntil ([&] {
        return std::any_of (page.scripts->begin(), page.scripts->end(), [&] (const std::string& script) { return script.rfind (firstReply, 0) == 0; });
    })) << "the first request is answered with the same folder";
    EXPECT_EQ (folder.getChildFile ("a.fxp").getSize(), 4000);
    // One request shows both installs were served by a single download.
    EXPECT_EQ (server.requestCount ("/gated-files/joined.zip"), 1);
}

// Reinstalling over a working preset from a download that does not unpack keeps the working one.
TEST (PageFunctions, a_broken_archive_never_destroys_an_installed_preset)
{
    // A good archive is installed first, and two bad downloads for the same uuid must then be
    // refused without touching it.
    test::LocalHttpServer server;
    server.serveFile ("good.zip", zipBytes ({ { "a.fxp", "working" } }));
    auto broken = zipBytes ({ { "a.fxp", "replacement" }, { "b.fxp", "never complete" } });
    // Cutting the last 30 bytes leaves an archive the install must refuse.
    server.serveFile ("truncated.zip", broken.substr (0, broken.size() - 30));
    // The random uuid makes the entry name unique to this run, so a file by that name in the
    // working directory could only come from this test.
    server.serveFile ("escaping.zip", test::craftZip ({ { "b.fxp", "fine" }, { "~revura-escaped-" + juce::Uuid().toString().toStdString(), "escaped" } }));
    PresetPage page;

    const auto folder = installedFolder (page.settle ("__installPresetToDisk__", page.request ("Tambrel", "bank.zip", server.url ("/files/good.zip"))));
    ASSERT_EQ (folder.getChildFile ("a.fxp").loadFileAsString(), "working");

    for (const auto* name : { "truncated.zip", "escaping.zip" })
    {
        EXPECT_EQ (page.settle ("__installPresetToDisk__", page.request ("Tambrel", "bank.zip", server.url (std::string ("/files/") + name))),
                   SettlingPage::rejectsWith ("ERROR - installPresetToDisk: failed to unzip")) << name;
        EXPECT_EQ (folder.getChildFile ("a.fxp").loadFileAsString(), "working") << name;
        // Any dot-named entry beside the installed folder counts as a leftover from unpacking.
        EXPECT_EQ (folder.getParentDirectory().findChildFiles (juce::File::findFilesAndDirectories, false, ".*").size(), 0)
            << "no unpacking folder is left behind";
    }
    // Checked after both attempts: the crafted entry must not have been written into the process's
    // working directory.
    EXPECT_EQ (juce::File::getCurrentWorkingDirectory().findChildFiles (juce::File::findFiles, false, "~revura-escaped-*").size(), 0);
}

// Each refusal names what is wrong; back() takes the last script the call produced.
TEST (PageFunctions, preset_requests_that_cannot_be_served_say_why)
{
    PresetPage page;

    const auto missingUrl = page.call ("__installPresetToDisk__", page.request ("Vital", "lead.vital", std::nullopt));
    EXPECT_EQ (missingUrl.back(), page.rejected ("ERROR - installPresetToDisk: missing url"));
    // The pack folder already exists after the missing-url refusal, so the destination is made
    // before the url is checked.
    EXPECT_TRUE (page.root.getFile().getChildFile ("home/Documents/Vital/Revura/Presets/Pack").isDirectory());

    auto noUuid = page.request ("Vital", "lead.vital", "http://127.0.0.1:1/x");
    noUuid[0].erase ("uuid");
    const auto missingMember = page.call ("__installPresetToDisk__", noUuid);
    EXPECT_EQ (missingMember.back(), page.rejected ("ERROR - installPresetToDisk: missing or non-string member: uuid"));

    // A string in place of the request object is refused.
    const auto notObject = page.call ("__resolvePresetPathOnDisk__", R"(["Vital"])"_json);
    EXPECT_EQ (notObject.back(), page.rejected ("ERROR - resolvePresetPathOnDisk: expected an object as the first arg"));

    // A filename climbing out with ../ makes the destination fail to resolve, and the text names
    // the plugin.
    const auto escaping = page.call ("__installPresetToDisk__", page.request ("Vital", "../../escape.vital", "http://127.0.0.1:1/x"));
    EXPECT_EQ (escaping.back(), page.rejected ("ERROR - installPresetToDisk: preset dir resolution failed for plugin: Vital"));
}

// A 201 is resolved with its status and body rather than rejected. The echo route's body holds the
// posted text after a newline.
TEST (PageFunctions, proxied_posts_answer_any_status_and_name_the_address_when_they_fail)
{
    test::LocalHttpServer server;
    DownloadPage page;

    const auto echoed = page.settle ("__proxyPostRequest__", nlohmann::json::array ({ server.url ("/echo"), R"({"a":1})" }));
    ASSERT_NE (echoed.find ("reply.resolve("), std::string::npos) << echoed;
    // The resolved value runs from character 14 to "); delete", the text that follows the resolve
    // call in the reply.
    const auto value = nlohmann::json::parse (echoed.substr (14, echoed.find ("); delete") - 14));
    EXPECT_EQ (value["status"], 201);
    EXPECT_NE (value["body"].get<std::string>().find ("\n{\"a\":1}"), std::string::npos) << value;

    // The form field's value contains a space, and only the name=a prefix of its encoding is
    // checked.
    const auto form = page.settle ("__proxyPostFormDataRequest__", nlohmann::json::array ({ server.url ("/echo"), { { "name", "a b" } } }));
    EXPECT_NE (form.find ("name=a"), std::string::npos) << form;

    // Nothing answers on port 1, so the connection fails and the rejection names the address.
    const auto refused = page.settle ("__proxyPostRequest__", R"(["http://127.0.0.1:1/x", "{}"])"_json);
    EXPECT_EQ (refused.rfind ("reply.reject(\"Failed to connect to http://127.0.0.1:1/x: ", 0), 0u) << refused;

    // An array where the form fields belong is rejected with the same connection text and address,
    // even though the server is running.
    const auto array = page.settle ("__proxyPostFormDataRequest__", nlohmann::json::array ({ server.url ("/echo"), { "a", "b" } }));
    EXPECT_EQ (array.rfind ("reply.reject(\"Failed to connect to " + server.url ("/echo") + ": ", 0), 0u) << array;
}

} // namespace
} // namespace revura
