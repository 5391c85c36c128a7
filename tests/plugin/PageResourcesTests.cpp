/*
 * Tests PageResources::fetch, which maps a request path to a BrowserResource. Ordinary paths are
 * served from the page folder with a MIME type chosen by extension, and unknown or escaping paths
 * fall back to index.html. "/_audio/" reads one level of the user audio folder, "/_file/" reads an
 * escaped absolute path anywhere on disk, and "/_external/" hands the decoded address to the
 * opener callback and serves the page. The fixture puts a dist page folder and a secret file side
 * by side, so a fetch that left dist would return text the tests can tell from the index.
 * normalisedAbsolutePath is tested on its own, and LogCapture marks let tests read the log lines a
 * fetch writes.
 */
#include "LogCapture.h"
#include "ScopedEnvironment.h"
#include "ScopedTemporaryDirectory.h"
#include "plugin/webview/PageFilePath.h"
#include "plugin/webview/PageResources.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sys/stat.h>

namespace revura
{
namespace
{
using test::LogCapture;

// Gives "<nothing>" when fetch answered nothing, so a refused request reads plainly in an
// EXPECT_EQ failure.
std::string textOf (const std::optional<browser::BrowserResource>& resource)
{
    return resource ? std::string (resource->data.begin(), resource->data.end()) : std::string ("<nothing>");
}

struct PageResourcesTest : ::testing::Test
{
    // secret.txt sits in outside, one level above dist, so any request that climbs out of the page
    // folder could reach it.
    PageResourcesTest()
    {
        outside.createDirectory();
        root.createDirectory();
        root.getChildFile ("index.html").replaceWithText ("<html>index</html>");
        root.getChildFile ("main.js").replaceWithText ("main()");
        root.getChildFile ("style.css").replaceWithText ("body{}");
        root.getChildFile ("help page.html").replaceWithText ("<html>help</html>");
        // create() makes the file along with its images folder before the text is written.
        root.getChildFile ("images/LOGO.PNG").create();
        root.getChildFile ("images/LOGO.PNG").replaceWithText ("png");
        outside.getChildFile ("secret.txt").replaceWithText ("secret");
    }

    // Deleting outside also removes dist, which lies inside it.
    ~PageResourcesTest() override { outside.deleteRecursively(); }

    PageResources resources()
    {
        // Each call builds a new PageResources on the same root; its opener records every address
        // it gets and reports success, which the _external tests read back from opened.
        return PageResources (root, [this] (const std::string& address) { opened.push_back (address); return true; });
    }

    // outside is declared before root, so it is initialised first and root can be named inside it.
    juce::File outside = juce::File::createTempFile ("page-test");
    juce::File root = outside.getChildFile ("dist");
    std::vector<std::string> opened;
};

struct PageFileCase
{
    std::string path;
    std::string text;
    std::string mimeType;
};

// Joins the fixture to a list of cases, so each case runs against a freshly built page folder.
class PageFiles : public PageResourcesTest, public ::testing::WithParamInterface<PageFileCase> {};

TEST_P (PageFiles, serves_the_page_folder_with_the_mime_type_of_the_extension)
{
    const auto resource = resources().fetch (GetParam().path);
    ASSERT_TRUE (resource.has_value());
    EXPECT_EQ (textOf (resource), GetParam().text);
    EXPECT_EQ (resource->mimeType, GetParam().mimeType);
}

// The upper-case .PNG case expects application/octet-stream rather than an image type.
INSTANTIATE_TEST_SUITE_P (PageResources, PageFiles, ::testing::Values (
    PageFileCase { "/", "<html>index</html>", "text/html" },
    PageFileCase { "/index.html", "<html>index</html>", "text/html" },
    PageFileCase { "/main.js", "main()", "application/javascript" },
    PageFileCase { "/style.css", "body{}", "text/css" },
    PageFileCase { "/images/LOGO.PNG", "png", "application/octet-stream" },
    // A route of the page, and paths that would climb out of the page folder, get the page.
    PageFileCase { "/settings/audio", "<html>index</html>", "text/html" },
    PageFileCase { "/../secret.txt", "<html>index</html>", "text/html" },
    PageFileCase { "/images/../../secret.txt", "<html>index</html>", "text/html" },
    // A cache breaker or a fragment is no part of the file name; escapes are decoded.
    PageFileCase { "/main.js?v=2", "main()", "application/javascript" },
    PageFileCase { "/style.css#top", "body{}", "text/css" },
    PageFileCase { "/?lang=de", "<html>index</html>", "text/html" },
    PageFileCase { "/help%20page.html", "<html>help</html>", "text/html" },
    PageFileCase { "/help%20page.html?x=%2F..#y", "<html>help</html>", "text/html" },
    // Decoding never lets a name climb out of the page folder, nor end early at a NUL byte.
    PageFileCase { "/%2E%2E/secret.txt", "<html>index</html>", "text/html" },
    PageFileCase { "/images%2F..%2F..%2Fsecret.txt", "<html>index</html>", "text/html" },
    PageFileCase { "/main.js%00.html", "<html>index</html>", "text/html" },
    // Nor do escaped bytes that are not UTF-8, which JUCE would read as other characters: a
    // stray 0xAF or an overlong form as "/", 0xAE as ".".
    PageFileCase { "/%FF%FE%DB%930%AF", "<html>index</html>", "text/html" },
    PageFileCase { "/%C0%AE%C0%AE%C0%AFsecret.txt", "<html>index</html>", "text/html" },
    PageFileCase { "/images%2F%AE%AE%AF%AE%AE%AFsecret.txt", "<html>index</html>", "text/html" },
    PageFileCase { "/main.js%FF", "<html>index</html>", "text/html" }));

// The browser escapes every byte that is not UTF-8: a request that holds one raw is none of
// the page's, whatever its route.
TEST_F (PageResourcesTest, raw_bytes_that_are_not_utf8_name_nothing)
{
    // Each request holds an unescaped byte that is not valid UTF-8, across the plain, _audio,
    // _file and _external routes; none may be served, not even the index, and the opener must not
    // be called.
    for (const std::string request : { "/main.js\xff", "/\xc0\xafsecret.txt", "/_audio/take\xae.wav", "/_file/\xff", "/_external/\xff" })
        EXPECT_FALSE (resources().fetch (request).has_value()) << request;
    EXPECT_TRUE (opened.empty());
}

TEST_F (PageResourcesTest, escaped_bytes_that_are_not_utf8_name_no_file_and_no_address)
{
    // An escaped invalid byte is handled per route: _file serves nothing, while _external still
    // serves the page but opens no address.
    EXPECT_FALSE (resources().fetch ("/_file/%2Ftmp%2F%FF").has_value());
    EXPECT_EQ (textOf (resources().fetch ("/_external/https%3A%2F%2Frevura.example%2F%FF")), "<html>index</html>");
    EXPECT_TRUE (opened.empty());
}

// An escaped "/" lets ".." through the browser's own clean-up. Climbing exactly as far as the
// page folder is deep once left the file library a relative "~name" (a home folder to it) whose
// containment check recursed until the stack overflowed; every depth is tried, since the test's
// temporary folder may lie at any depth.
TEST_F (PageResourcesTest, decoded_names_climbing_to_any_depth_stay_in_the_page_folder)
{
    // Starting from "/a" and adding one escaped "/.." per pass, pass d climbs d levels above the
    // page folder; since every folder level costs at least one character of root's full path,
    // looping up to that length reaches every depth.
    std::string climb = "/a";
    for (int depth = 0; depth <= root.getFullPathName().length(); ++depth)
    {
        climb += "%2F..";
        // A 300-character tilde name that matches no user, and a way back down to secret.txt
        // through the outside folder's name, must both still yield the index at every depth.
        EXPECT_EQ (textOf (resources().fetch (climb + "%2F~nosuchuser" + std::string (300, 'x'))), "<html>index</html>") << depth;
        EXPECT_EQ (textOf (resources().fetch (climb + "%2F" + outside.getFileName().toStdString() + "%2Fsecret.txt")), "<html>index</html>") << depth;
    }
}

// Every step of a path once cost a level of recursion in the containment check, each parsing
// the whole path again: a long request took the message thread for tens of seconds, and
// overflowed the stack where frames are larger (sanitizer and debug builds).
TEST_F (PageResourcesTest, a_request_a_hundred_thousand_steps_deep_serves_the_page)
{
    // 100000 steps of "/a" make a 200000-character path to a file that does not exist, so the
    // fetch must fall back to the index.
    std::string deep;
    for (int step = 0; step < 100000; ++step)
        deep += "/a";
    EXPECT_EQ (textOf (resources().fetch (deep)), "<html>index</html>");
}

TEST_F (PageResourcesTest, a_route_logs_the_missing_file_and_serves_the_page)
{
    const auto mark = LogCapture::get().mark();
    EXPECT_EQ (textOf (resources().fetch ("/settings/audio")), "<html>index</html>");

    const auto log = LogCapture::get().since (mark);
    // The warning names the missing file by its full path under root, and each log line ends in CR
    // LF.
    EXPECT_NE (log.find ("[warning] Failed to locate web resource: " + root.getChildFile ("settings/audio").getFullPathName().toStdString() + "\r\n"), std::string::npos) << log;
    EXPECT_NE (log.find ("[info] Attempting to load root web resource\r\n"), std::string::npos) << log;
}

TEST_F (PageResourcesTest, without_an_index_page_a_route_answers_nothing_and_logs_an_error)
{
    // Without index.html neither a route nor "/" has anything to fall back to, so both answer
    // nothing.
    root.getChildFile ("index.html").deleteFile();
    const auto mark = LogCapture::get().mark();
    EXPECT_FALSE (resources().fetch ("/settings").has_value());
    EXPECT_FALSE (resources().fetch ("/").has_value());

    const auto log = LogCapture::get().since (mark);
    EXPECT_NE (log.find ("[error] Failed to locate root web resource: " + root.getChildFile ("index.html").getFullPathName().toStdString() + "\r\n"), std::string::npos) << log;
}

TEST_F (PageResourcesTest, audio_prefix_serves_the_user_audio_folder_only_one_level_deep)
{
    const test::ScopedTemporaryDirectory temporary;
    // userAudioDirectory resolves under XDG_RUNTIME_DIR, as revura/user-audio (see the folder test
    // below), so each audio test works in a fresh temporary folder.
    const test::ScopedEnvironment runtimeFolder { "XDG_RUNTIME_DIR", temporary.path().string() };
    // A random 64-bit number in the name keeps separate runs from meeting each other's files.
    const auto name = "page-test-" + juce::String (juce::Random::getSystemRandom().nextInt64()) + ".wav";
    const auto file = userAudioDirectory().getChildFile (name);
    ASSERT_TRUE (file.replaceWithText ("RIFF"));

    const auto served = resources().fetch ("/_audio/" + name.toStdString());
    EXPECT_EQ (textOf (served), "RIFF");
    EXPECT_EQ (served->mimeType, "application/octet-stream");
    EXPECT_FALSE (resources().fetch ("/_audio/missing-" + name.toStdString()).has_value());
    // A name one folder deeper is no audio file; it falls through to the page.
    EXPECT_EQ (textOf (resources().fetch ("/_audio/deeper/" + name.toStdString())), "<html>index</html>");
    file.deleteFile();
}

TEST_F (PageResourcesTest, audio_prefix_decodes_the_name_and_ignores_the_query)
{
    const test::ScopedTemporaryDirectory temporary;
    const test::ScopedEnvironment runtimeFolder { "XDG_RUNTIME_DIR", temporary.path().string() };
    const auto stem = "page test " + juce::String (juce::Random::getSystemRandom().nextInt64());
    const auto file = userAudioDirectory().getChildFile (stem + ".wav");
    ASSERT_TRUE (file.replaceWithText ("RIFF take"));
    // Only spaces are escaped, as %20, so the decoded name must match the file on disk; a query
    // and a fragment after it are dropped.
    const auto encoded = stem.replace (" ", "%20").toStdString() + ".wav";

    EXPECT_EQ (textOf (resources().fetch ("/_audio/" + encoded)), "RIFF take");
    EXPECT_EQ (textOf (resources().fetch ("/_audio/" + encoded + "?t=5#start")), "RIFF take");
    file.deleteFile();
}

TEST_F (PageResourcesTest, audio_prefix_refuses_decoded_names_that_leave_the_folder)
{
    const test::ScopedTemporaryDirectory temporary;
    const test::ScopedEnvironment runtimeFolder { "XDG_RUNTIME_DIR", temporary.path().string() };
    const auto folder = userAudioDirectory();
    const auto besideName = "page-test-" + juce::String (juce::Random::getSystemRandom().nextInt64()) + ".wav";
    // The target sits in the audio folder's parent, one level above where _audio may read.
    const auto beside = folder.getParentDirectory().getChildFile (besideName);
    ASSERT_TRUE (beside.replaceWithText ("outside"));

    // Each prefix spells a climb to that parent: escaped slashes in either case, escaped dots, a
    // detour through a subfolder, and the non-UTF-8 forms the page folder cases also refuse.
    for (const auto* prefix : { "..%2F", "..%2f", "%2E%2E%2F", "sub%2F..%2F..%2F", "%C0%AE%C0%AE%C0%AF", "%AE%AE%AF" })
        EXPECT_FALSE (resources().fetch ("/_audio/" + std::string (prefix) + besideName.toStdString()).has_value()) << prefix;
    // Names that decode to the folder itself or its parent, a home-folder tilde, a long unknown
    // user, an embedded NUL, and overlong or invalid UTF-8 each answer nothing.
    const std::vector<std::string> names { "%2E%2E", "%2E", "~", "%7E", "%7Enosuchuser" + std::string (200, 'x'), "a%00b", "%C0%AE%C0%AE", "%FF%FE%DB%930%AF" };
    for (const auto& name : names)
        EXPECT_FALSE (resources().fetch ("/_audio/" + name).has_value()) << name;
    beside.deleteFile();
}

TEST_F (PageResourcesTest, user_audio_folder_replaces_a_plain_file_of_its_name)
{
    const test::ScopedTemporaryDirectory temporary;
    const test::ScopedEnvironment runtimeFolder { "XDG_RUNTIME_DIR", temporary.path().string() };
    const auto folder = juce::File (temporary.path().string()).getChildFile ("revura/user-audio");
    ASSERT_TRUE (folder.getParentDirectory().createDirectory());
    // A plain file already sits where the audio folder belongs; userAudioDirectory must still end
    // up with a directory there.
    ASSERT_TRUE (folder.replaceWithText ("not a folder"));
    EXPECT_TRUE (userAudioDirectory().isDirectory());
}

TEST_F (PageResourcesTest, file_prefix_serves_an_encoded_absolute_path_anywhere)
{
    const auto file = outside.getChildFile ("my sound+take.txt");
    ASSERT_TRUE (file.replaceWithText ("take"));
    const auto encoded = juce::URL::addEscapeChars (file.getFullPathName(), false).toStdString();

    EXPECT_EQ (textOf (resources().fetch ("/_file/" + encoded)), "take");
    // The same path with spaces written as "+" and the real "+" escaped as %2B must also reach the
    // file, so on this route "+" decodes to a space.
    EXPECT_EQ (textOf (resources().fetch ("/_file/" + file.getFullPathName().replace (" ", "+").replace ("+take", "%2Btake").toStdString())), "take");
    EXPECT_FALSE (resources().fetch ("/_file/" + encoded + "-missing").has_value());
    // A decoded path that is not absolute is refused.
    EXPECT_FALSE (resources().fetch ("/_file/relative%2Fpath.txt").has_value());
}

// The answer is read on the message thread: a FIFO waited for a writer and /dev/zero was read
// without end, freezing the host's window for good.
TEST_F (PageResourcesTest, file_prefix_serves_regular_files_only_and_logs_the_refusal)
{
    const auto fifo = outside.getChildFile ("fifo");
    // mkfifo makes a named pipe; reading it would wait for a writer, so fetch must refuse it by
    // its type alone.
    ASSERT_EQ (::mkfifo (fifo.getFullPathName().toRawUTF8(), 0600), 0);

    for (const auto& path : { std::string ("/dev/zero"), fifo.getFullPathName().toStdString() })
    {
        const auto mark = LogCapture::get().mark();
        EXPECT_FALSE (resources().fetch ("/_file/" + juce::URL::addEscapeChars (path, false).toStdString()).has_value()) << path;
        // The refusal is logged as a warning naming the unescaped path.
        EXPECT_NE (LogCapture::get().since (mark).find ("[warning] Refused to serve " + path + ": not a regular file"), std::string::npos) << path;
    }
}

// A sparse file takes no room, but read whole it would take the host's memory.
TEST_F (PageResourcesTest, file_prefix_refuses_a_file_above_the_cap_before_reading_it)
{
    const auto file = outside.getChildFile ("long take.wav");
    ASSERT_TRUE (file.replaceWithText ("take"));
    const auto path = file.getFullPathName().toStdString();
    // resize_file makes a sparse file exactly maxServedFileBytes long; it is still served whole,
    // so the cap is inclusive.
    std::filesystem::resize_file (path, PageResources::maxServedFileBytes);
    EXPECT_EQ (resources().fetch ("/_file/" + path)->data.size(), PageResources::maxServedFileBytes);

    // One byte more is refused; the log line shows the cap as 134217728 bytes.
    std::filesystem::resize_file (path, PageResources::maxServedFileBytes + 1);
    const auto mark = LogCapture::get().mark();
    EXPECT_FALSE (resources().fetch ("/_file/" + path).has_value());
    EXPECT_NE (LogCapture::get().since (mark).find ("[warning] Refused to serve " + path + ": larger than 134217728 bytes"), std::string::npos);
}

// JUCE's clean-up of repeated separators, and its decoding of escapes, take time quadratic in
// their number: 300,000 of them held the message thread for minutes.
TEST_F (PageResourcesTest, file_prefix_paths_longer_than_the_system_takes_are_refused_and_shorter_ones_normalised)
{
    const auto file = outside.getChildFile ("take.txt");
    ASSERT_TRUE (file.replaceWithText ("take"));
    const auto path = file.getFullPathName().toStdString();

    // 300000 slashes, or as many escaped ones, make the request far longer than allowed, so it is
    // refused before any clean-up.
    EXPECT_FALSE (resources().fetch ("/_file/" + std::string (300000, '/') + path.substr (1)).has_value());
    std::string escaped;
    for (int i = 0; i < 300000; ++i)
        escaped += "%2F";
    EXPECT_FALSE (resources().fetch ("/_file/" + escaped + path.substr (1)).has_value());

    // The padding slashes, "./" and path.size() - 1 remaining bytes add up to
    // maxPageFilePathBytes; one more slash is refused, so the limit counts the path before
    // repeated slashes and "./" are cleaned away.
    const auto padding = maxPageFilePathBytes - path.size() - 1; // the decoded path is then exactly as long as allowed
    EXPECT_EQ (textOf (resources().fetch ("/_file/" + std::string (padding, '/') + "./" + path.substr (1))), "take");
    EXPECT_FALSE (resources().fetch ("/_file/" + std::string (padding + 1, '/') + "./" + path.substr (1)).has_value());
}

struct NormalisedPathCase
{
    std::string path;
    std::optional<std::string> normal;
};

class NormalisedPaths : public ::testing::TestWithParam<NormalisedPathCase> {};

TEST_P (NormalisedPaths, are_absolute_within_the_system_limit_and_free_of_steps_that_stay_or_climb)
{
    // normalisedAbsolutePath returns the cleaned path, or nullopt for input it will not take.
    EXPECT_EQ (normalisedAbsolutePath (GetParam().path), GetParam().normal);
}

// Repeated slashes, "." and ".." are resolved, ".." at the root stays at the root, and names that
// only contain dots or a tilde are kept. Relative, empty, NUL-holding or over-long input gives
// nullopt: "/" plus maxPageFilePathBytes - 1 letters is kept, one letter more is not, and 300000
// slashes are refused even though they would reduce to "/".
INSTANTIATE_TEST_SUITE_P (PageFilePath, NormalisedPaths, ::testing::Values (
    NormalisedPathCase { "/a//b/./../c/", "/a/c" },
    NormalisedPathCase { "/a/b/..", "/a" },
    NormalisedPathCase { "/../../etc/passwd", "/etc/passwd" },
    NormalisedPathCase { "///", "/" },
    NormalisedPathCase { "/a/.../b..", "/a/.../b.." },
    NormalisedPathCase { "/~user/x", "/~user/x" },
    NormalisedPathCase { "../../../../etc/passwd", std::nullopt },
    NormalisedPathCase { "a/b", std::nullopt },
    NormalisedPathCase { "", std::nullopt },
    NormalisedPathCase { std::string ("/a\0b", 4), std::nullopt },
    NormalisedPathCase { "/" + std::string (maxPageFilePathBytes - 1, 'a'), "/" + std::string (maxPageFilePathBytes - 1, 'a') },
    NormalisedPathCase { "/" + std::string (maxPageFilePathBytes, 'a'), std::nullopt },
    NormalisedPathCase { std::string (300000, '/'), std::nullopt }));

TEST_F (PageResourcesTest, external_prefix_opens_the_decoded_address_and_serves_the_page)
{
    // Every escape in the address, including those in its query, is decoded before the opener sees
    // it; the answer is still the index as HTML.
    const auto served = resources().fetch ("/_external/https%3A%2F%2Frevura.example%2Fhelp%3Fa%3D1%26b%3D2");
    EXPECT_EQ (textOf (served), "<html>index</html>");
    EXPECT_EQ (served->mimeType, "text/html");
    EXPECT_EQ (opened, std::vector<std::string> { "https://revura.example/help?a=1&b=2" });
}

TEST_F (PageResourcesTest, refused_external_address_is_logged_and_still_serves_the_page)
{
    // An opener that returns false makes fetch log the decoded address and still serve the page.
    const PageResources refusing (root, [] (const std::string&) { return false; });
    const auto mark = LogCapture::get().mark();
    EXPECT_EQ (textOf (refusing.fetch ("/_external/file%3A%2F%2F%2Fetc%2Fpasswd")), "<html>index</html>");
    EXPECT_NE (LogCapture::get().since (mark).find ("Refused to open external address: file:///etc/passwd"), std::string::npos);
}
} // namespace
} // namespace revura
