// The page's file functions, called as the page calls them, against real files in temporary
// folders: the data folder of a test processor and a temporary home.
#include "PageCallHarness.h"
#include "ScopedHome.h"
#include "ScopedEnvironment.h"
#include "ScopedTemporaryDirectory.h"
#include "StandInLauncher.h"

#include "bindings/FileBrowser.h"
#include "bindings/UserDirectory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace revura
{
namespace
{
using test::ProcessorWithViews;
using test::ScopedHome;

// Each test gets its own temporary runtime folder and home, a processor built inside them, and an
// open page view; tests that need the window create the editor themselves.
struct FilePageFunctions : ::testing::Test
{
    FilePageFunctions() { test.openView(); }

    juce::File dataFolder() { return test.processor().getDataDirectory(); }

    // Returns the settlement of the last script the call produced, or an empty string when none
    // came at once. Functions that answer later are read with awaitSettled instead.
    std::string call (const std::string& function, const nlohmann::json& params)
    {
        const auto scripts = test.call (function, params);
        return scripts.empty() ? std::string() : ProcessorWithViews::settlement (scripts.back());
    }

    // First: the page functions' user-audio folder lies in the runtime folder, so each test
    // gets a temporary directory of its own as that, gone with everything in it afterwards.
    test::ScopedTemporaryDirectory temporary;
    test::ScopedEnvironment runtimeFolder { "XDG_RUNTIME_DIR", temporary.path().string() };
    ScopedHome home;
    // Declared last, so the processor is built after the runtime folder and home are in place.
    // Because members are destroyed in reverse order, it is also gone before they are undone.
    ProcessorWithViews test;
};

struct PathCase
{
    // A leading "DATA" is swapped for the data folder's absolute path before the call.
    std::string relativePath;
    std::string expected; // relative to the data folder; empty when the path is refused
};

class ResolvedPaths : public FilePageFunctions, public ::testing::WithParamInterface<PathCase> {};

TEST_P (ResolvedPaths, only_paths_strictly_inside_the_folder_resolve)
{
    auto relativePath = GetParam().relativePath;
    // rfind from position 0 tests only for the prefix; substr(4) keeps what follows "DATA".
    if (relativePath.rfind ("DATA", 0) == 0)
        relativePath = dataFolder().getFullPathName().toStdString() + relativePath.substr (4);

    const auto reply = call ("__resolveFilePathOnDisk__", { relativePath, "PluginDataDirectory" });
    if (GetParam().expected.empty())
        EXPECT_EQ (reply, ProcessorWithViews::rejects ("Invalid file path"));
    else
        EXPECT_EQ (reply, ProcessorWithViews::resolves (dataFolder().getChildFile (GetParam().expected).getFullPathName().toStdString()));
}

// Traced: a backslash counts as a separator, and "sub/../a.json" folds to a.json. Empty, "." and
// "sub/.." name the folder itself and are refused. So are any path climbing out, an absolute path
// outside, and any component starting with "~", even deep inside as in "presets/~backup".
INSTANTIATE_TEST_SUITE_P (UserDirectories, ResolvedPaths, ::testing::Values (
    PathCase { "presets/a.json", "presets/a.json" },
    PathCase { "presets\\a.json", "presets/a.json" },
    PathCase { "sub/../a.json", "a.json" },
    PathCase { "DATA/inside.txt", "inside.txt" },
    PathCase { "", "" },
    PathCase { ".", "" },
    PathCase { "sub/..", "" },
    PathCase { "../escaped.txt", "" },
    PathCase { "sub/../../../escaped.txt", "" },
    PathCase { "/etc/passwd", "" },
    PathCase { "~/.bashrc", "" },
    PathCase { "DATA/../sibling.txt", "" },
    // The file library reads a leading "~" as a home folder and recursed without end on these.
    PathCase { "~nosuchuser" + std::string (200, 'a'), "" },
    PathCase { "/../~x" + std::string (200, 'a'), "" },
    PathCase { "sub/../~x" + std::string (200, 'a'), "" },
    PathCase { "presets/~backup/a.json", "" }));

// A link inside the folder that points elsewhere must not carry the page's writes out of it.
TEST_F (FilePageFunctions, a_symbolic_link_out_of_the_folder_is_refused)
{
    const auto outside = home.getFile().getChildFile ("outside");
    ASSERT_TRUE (outside.createDirectory());
    ASSERT_TRUE (dataFolder().createDirectory());
    // Makes "link" in the data folder a directory link to a folder in the home, outside the data
    // folder.
    std::filesystem::create_directory_symlink (outside.getFullPathName().toStdString(), dataFolder().getChildFile ("link").getFullPathName().toStdString());

    EXPECT_EQ (call ("__writeFileToDisk__", { "link/planted.txt", "aGk=", "PluginDataDirectory" }), ProcessorWithViews::rejects ("Invalid file path"));
    EXPECT_FALSE (outside.getChildFile ("planted.txt").exists());
}

// A link that leads nowhere would have the write create whatever it names, outside the folder.
TEST_F (FilePageFunctions, a_dangling_symbolic_link_is_never_written_through)
{
    const auto outside = home.getFile().getChildFile ("outside");
    ASSERT_TRUE (outside.createDirectory());
    ASSERT_TRUE (dataFolder().createDirectory());
    // Creates a link at the second file pointing to the first, whose target does not exist, so
    // each link dangles.
    const auto plant = [] (const juce::File& target, const juce::File& link) {
        std::filesystem::create_symlink (target.getFullPathName().toStdString(), link.getFullPathName().toStdString());
    };
    plant (outside.getChildFile ("planted.txt"), dataFolder().getChildFile ("dangling"));
    plant (outside.getChildFile ("folder"), dataFolder().getChildFile ("dangling-folder"));
    ASSERT_TRUE (dataFolder().getChildFile ("source.txt").replaceWithText ("content"));
    // The user-audio folder lies under the test's runtime folder; a fresh Uuid name keeps this
    // link apart from any other file there.
    const auto userAudio = bindings::getUserAudioDirectory();
    const auto audioName = juce::Uuid().toString() + ".wav";
    plant (outside.getChildFile ("planted.wav"), userAudio.getChildFile (audioName));

    // Each kind of write meets a dangling link: a file write, a write into a folder link, a JSON
    // write, a copy destination and an audio store. All five are refused.
    EXPECT_EQ (call ("__writeFileToDisk__", { "dangling", "aGk=", "PluginDataDirectory" }), ProcessorWithViews::rejects ("Invalid file path"));
    EXPECT_EQ (call ("__writeFileToDisk__", { "dangling-folder/a.txt", "aGk=", "PluginDataDirectory" }), ProcessorWithViews::rejects ("Invalid file path"));
    EXPECT_EQ (call ("__writeJsonToDisk__", { { { "relPath", "dangling" }, { "jsonToWrite", "{}" }, { "directory", "PluginDataDirectory" } } }),
               ProcessorWithViews::rejects ("Invalid file path"));
    EXPECT_EQ (call ("__copyFile__", { { { "sourceFilePath", "source.txt" }, { "sourceRootDir", "PluginDataDirectory" },
                                         { "destFilePath", "dangling" }, { "destRootDir", "PluginDataDirectory" } } }),
               ProcessorWithViews::rejects ("Invalid file path"));
    EXPECT_EQ (call ("__storeAudioFile__", { audioName.toStdString(), "UklGRg==" }), ProcessorWithViews::rejects ("Invalid file path"));
    // Removes the link from the user-audio folder; the runtime folder itself goes with the
    // fixture.
    userAudio.getChildFile (audioName).deleteFile();

    // No file or folder came into being at any link target.
    EXPECT_EQ (outside.findChildFiles (juce::File::findFilesAndDirectories, true).size(), 0);
}

TEST_F (FilePageFunctions, names_beginning_with_a_tilde_are_refused_everywhere_a_name_is_given)
{
    const auto name = "~nosuchuser" + std::string (200, 'a');
    EXPECT_EQ (call ("__storeAudioFile__", { name, "UklGRg==" }), ProcessorWithViews::rejects ("Invalid file path"));
    EXPECT_EQ (call ("__writeFileToDisk__", { "/../~x" + std::string (200, 'a'), "aGk=", "PluginDataDirectory" }),
               ProcessorWithViews::rejects ("Invalid file path"));

    // With a Downloads folder in place the archive has its destination, so the refusal comes from
    // the name alone.
    ASSERT_TRUE (home.getFile().getChildFile ("Downloads").createDirectory());
    // saveLogsToDisk answers later, so its settlement is taken from awaitSettled.
    call ("__saveLogsToDisk__", { name });
    EXPECT_EQ (ProcessorWithViews::settlement (test.awaitSettled()), ProcessorWithViews::rejects ("Invalid file path"));
    // No file of that name was made in the working folder either.
    EXPECT_FALSE (juce::File::getCurrentWorkingDirectory().getChildFile (name).exists());
}

TEST_F (FilePageFunctions, directory_names_are_looked_up_exactly)
{
    // Directory names are matched case-sensitively. Each function words the miss in its own way,
    // and this one passes on the map lookup's message.
    EXPECT_EQ (call ("__resolveFilePathOnDisk__", { "a.txt", "userfilesdirectory" }), ProcessorWithViews::rejects ("invalid unordered_map<K, T> key"));
    EXPECT_EQ (call ("__writeJsonToDisk__", { { { "relPath", "a.json" }, { "jsonToWrite", "{}" }, { "directory", "userfilesdirectory" } } }),
               ProcessorWithViews::rejects ("Unknown user directory"));
    // A known name whose folder is not available in this setup is refused with its own message.
    EXPECT_EQ (call ("__resolveFilePathOnDisk__", { "a.txt", "RevuraFolder" }), ProcessorWithViews::rejects ("Revura folder is not available"));
    // UserFilesDirectory lies under the temporary home's .config folder.
    EXPECT_EQ (call ("__resolveFilePathOnDisk__", { "a.txt", "UserFilesDirectory" }),
               ProcessorWithViews::resolves (home.getFile().getChildFile (".config/Revura/Plug-in/a.txt").getFullPathName().toStdString()));
}

TEST_F (FilePageFunctions, downloads_is_the_home_folder_unless_a_downloads_folder_exists)
{
    // A plain file named Downloads is not taken as a downloads folder, so the home folder is used.
    ASSERT_TRUE (home.getFile().getChildFile ("Downloads").replaceWithText ("not a folder"));
    EXPECT_EQ (bindings::getDownloadsDirectory(), home.getFile());

    home.getFile().getChildFile ("Downloads").deleteFile();
    // Once Downloads is a directory, it is the answer.
    ASSERT_TRUE (home.getFile().getChildFile ("Downloads").createDirectory());
    EXPECT_EQ (bindings::getDownloadsDirectory(), home.getFile().getChildFile ("Downloads"));
}

struct ShapeCase
{
    std::string function;
    nlohmann::json params;
    std::string error;
};

class ArgumentShapes : public FilePageFunctions, public ::testing::WithParamInterface<ShapeCase> {};

TEST_P (ArgumentShapes, calls_of_the_wrong_shape_are_refused_before_anything_is_done)
{
    EXPECT_EQ (call (GetParam().function, GetParam().params), ProcessorWithViews::rejects (GetParam().error));
}

// The texts show the order of checks. The argument count comes first, then object members one by
// one, naming the first that is missing or of the wrong kind. A copy's unknown source root is
// reported before its destination members. A folder search reports includeFiles, then recursive
// once includeFiles and includeDirectories are present. Extra arguments are refused here, where
// some window functions ignore them.
INSTANTIATE_TEST_SUITE_P (FileFunctions, ArgumentShapes, ::testing::Values (
    ShapeCase { "__resolveFilePathOnDisk__", { "a", "PluginDataDirectory", "extra" }, "Invalid arguments" },
    ShapeCase { "__deleteFileFromDisk__", { "a", 3 }, "Invalid arguments" },
    ShapeCase { "__writeFileToDisk__", { "a", "aGk=" }, "Invalid arguments" },
    ShapeCase { "__writeJsonToDisk__", { "a" }, "writeJsonToDisk Invalid arguments" },
    ShapeCase { "__writeJsonToDisk__", { { { "relPath", "a.json" }, { "jsonToWrite", 5 } } }, "writeJsonToDisk - Invalid arguments: missing or non-string member: jsonToWrite" },
    ShapeCase { "__writeJsonToDisk__", { { { "relPath", "a.json" } } }, "writeJsonToDisk - Invalid arguments: missing or non-string member: jsonToWrite" },
    ShapeCase { "__copyFile__", nlohmann::json::array(), "Invalid arguments" },
    ShapeCase { "__copyFile__", { { { "sourceFilePath", "a" }, { "sourceRootDir", "Nowhere" } } }, "Invalid arguments: invalid unordered_map<K, T> key" },
    ShapeCase { "__copyFile__", { { { "sourceFilePath", "a" }, { "sourceRootDir", "PluginDataDirectory" }, { "destFilePath", "b" } } },
                "Invalid arguments: missing or non-string member: destRootDir" },
    ShapeCase { "__findInFolder__", { { { "userFolderPath", "a" }, { "rootDir", "PluginDataDirectory" }, { "includeFiles", "yes" } } },
                "Find in folder failed: missing or non-bool member: includeFiles" },
    ShapeCase { "__findInFolder__", { { { "userFolderPath", "a" }, { "rootDir", "PluginDataDirectory" }, { "includeFiles", true }, { "includeDirectories", true } } },
                "Find in folder failed: missing or non-bool member: recursive" },
    ShapeCase { "__findInFolder__", { { { "userFolderPath", "a" }, { "rootDir", "Elsewhere" } } }, "Find in folder failed: invalid unordered_map<K, T> key" },
    ShapeCase { "__storeAudioFile__", { "a.wav" }, "Invalid arguments" },
    ShapeCase { "__saveLogsToDisk__", { 1 }, "Invalid arguments" }));

TEST_F (FilePageFunctions, written_files_hold_the_decoded_data_and_replace_what_was_there)
{
    // A target two folders deep, first filled with a longer text so any leftover tail would show.
    const auto target = dataFolder().getChildFile ("deep/folder/file.bin");
    ASSERT_TRUE (target.getParentDirectory().createDirectory());
    ASSERT_TRUE (target.replaceWithText ("an older and much longer content"));

    // The reply is the written file's full path, and the file must then hold exactly "hello", with
    // none of the longer old text.
    EXPECT_EQ (call ("__writeFileToDisk__", { "deep/folder/file.bin", "aGVsbG8=", "PluginDataDirectory" }),
               ProcessorWithViews::resolves (target.getFullPathName().toStdString()));
    EXPECT_EQ (target.loadFileAsString(), "hello");

    // A folder in the way is replaced by the file.
    ASSERT_TRUE (dataFolder().getChildFile ("was-a-folder/inner").createDirectory());
    // Empty data writes an empty file, and the folder with its contents makes way for it.
    EXPECT_EQ (call ("__writeFileToDisk__", { "was-a-folder", "", "PluginDataDirectory" }),
               ProcessorWithViews::resolves (dataFolder().getChildFile ("was-a-folder").getFullPathName().toStdString()));
    EXPECT_TRUE (dataFolder().getChildFile ("was-a-folder").existsAsFile());
}

// The text is decoded before the file is touched: a text that fails leaves the old file whole,
// and no temporary file behind.
TEST_F (FilePageFunctions, undecodable_data_leaves_the_old_file_as_it_was)
{
    const auto target = dataFolder().getChildFile ("kept.bin");
    ASSERT_TRUE (target.getParentDirectory().createDirectory());
    ASSERT_TRUE (target.replaceWithText ("the old content"));
    const auto folder = dataFolder().getChildFile ("kept-folder");
    ASSERT_TRUE (folder.getChildFile ("inner.txt").create().wasOk());

    // Each text breaks base64 in a different way: an inner space, missing padding, a line break
    // and a trailing character. Each is rejected without touching the old file or the folder.
    for (const auto* data : { "aGVs bG8=", "aGVsbG8", "aGVs\nbG8=", "aGVsbG8=!" })
    {
        EXPECT_EQ (call ("__writeFileToDisk__", { "kept.bin", data, "PluginDataDirectory" }), ProcessorWithViews::rejects ("invalid file data")) << data;
        EXPECT_EQ (target.loadFileAsString(), "the old content") << data;
        EXPECT_EQ (call ("__writeFileToDisk__", { "kept-folder", data, "PluginDataDirectory" }), ProcessorWithViews::rejects ("invalid file data")) << data;
        EXPECT_TRUE (folder.getChildFile ("inner.txt").existsAsFile()) << data;
    }
    // A missing target is not created by a rejected write either.
    EXPECT_EQ (call ("__writeFileToDisk__", { "missing.bin", "aGVsbG8", "PluginDataDirectory" }), ProcessorWithViews::rejects ("invalid file data"));
    EXPECT_FALSE (dataFolder().getChildFile ("missing.bin").exists());

    // Lists files only and not recursively: kept.bin must be the only one at the top of the data
    // folder, so no temporary file remains. kept-folder is a folder and is not listed.
    const auto left = dataFolder().findChildFiles (juce::File::findFiles, false, "*");
    // On failure the last name found is printed, pointing at the leftover.
    ASSERT_EQ (left.size(), 1) << left[left.size() - 1].getFullPathName();
    EXPECT_EQ (left[0], target);
}

TEST_F (FilePageFunctions, json_text_is_written_unchanged)
{
    // CRLF line ends and a two-byte UTF-8 character, compared byte for byte after the write.
    const std::string text = "{ \"a\": 1,\r\n  \"b\": [\"\xC3\xA9\"] }";
    const auto target = dataFolder().getChildFile ("settings/user.json");
    EXPECT_EQ (call ("__writeJsonToDisk__", { { { "relPath", "settings/user.json" }, { "jsonToWrite", text }, { "directory", "PluginDataDirectory" } } }),
               ProcessorWithViews::resolves (target.getFullPathName().toStdString()));
    juce::MemoryBlock bytes;
    ASSERT_TRUE (target.loadFileAsData (bytes));
    EXPECT_EQ (bytes.toString().toStdString(), text);

    // A JSON write whose path climbs out of the directory is refused like the other writes.
    EXPECT_EQ (call ("__writeJsonToDisk__", { { { "relPath", "../x.json" }, { "jsonToWrite", "{}" }, { "directory", "PluginDataDirectory" } } }),
               ProcessorWithViews::rejects ("Invalid file path"));
}

TEST_F (FilePageFunctions, a_folder_that_cannot_be_made_is_named_in_the_reply)
{
    ASSERT_TRUE (dataFolder().createDirectory());
    // A plain file where a folder must go, so creating blocker/sub fails and the reply names that
    // folder's full path.
    ASSERT_TRUE (dataFolder().getChildFile ("blocker").replaceWithText ("a file"));
    EXPECT_EQ (call ("__writeJsonToDisk__", { { { "relPath", "blocker/sub/a.json" }, { "jsonToWrite", "{}" }, { "directory", "PluginDataDirectory" } } }),
               ProcessorWithViews::rejects ("unableToCreateDirectory : " + dataFolder().getChildFile ("blocker/sub").getFullPathName().toStdString()));
}

TEST_F (FilePageFunctions, files_are_deleted_but_folders_stay)
{
    const auto file = dataFolder().getChildFile ("old.txt");
    const auto folder = dataFolder().getChildFile ("keep");
    ASSERT_TRUE (folder.createDirectory());
    ASSERT_TRUE (file.replaceWithText ("x"));

    // Deleting resolves null. Deleting the same name again also resolves null, and a folder given
    // is left in place with the same reply.
    EXPECT_EQ (call ("__deleteFileFromDisk__", { "old.txt", "PluginDataDirectory" }), ProcessorWithViews::resolves (nullptr));
    EXPECT_FALSE (file.exists());
    EXPECT_EQ (call ("__deleteFileFromDisk__", { "old.txt", "PluginDataDirectory" }), ProcessorWithViews::resolves (nullptr));
    EXPECT_EQ (call ("__deleteFileFromDisk__", { "keep", "PluginDataDirectory" }), ProcessorWithViews::resolves (nullptr));
    EXPECT_TRUE (folder.isDirectory());
}

// A file that stays is no success (here: its folder is read-only).
TEST_F (FilePageFunctions, a_failed_deletion_is_reported)
{
    if (::geteuid() == 0)
        GTEST_SKIP() << "root may delete from read-only folders";
    const auto folder = dataFolder().getChildFile ("locked");
    ASSERT_TRUE (folder.createDirectory());
    ASSERT_TRUE (folder.getChildFile ("a.txt").replaceWithText ("x"));
    // Removing write permission from the folder stops its entries from being unlinked.
    ASSERT_TRUE (folder.setReadOnly (true));
    EXPECT_EQ (call ("__deleteFileFromDisk__", { "locked/a.txt", "PluginDataDirectory" }), ProcessorWithViews::rejects ("failed to delete file"));
    // Restored so the temporary folder can be cleaned up afterwards.
    folder.setReadOnly (false);
}

TEST_F (FilePageFunctions, files_are_copied_between_directories)
{
    ASSERT_TRUE (dataFolder().getChildFile ("source.txt").replaceWithText ("content"));
    // The parameters are an array holding one object, hence the [0] in the variations below. The
    // destination folder "copies" does not exist yet and is made by the copy.
    const nlohmann::json copy { { { "sourceFilePath", "source.txt" }, { "sourceRootDir", "PluginDataDirectory" },
                                  { "destFilePath", "copies/dest.txt" }, { "destRootDir", "UserFilesDirectory" } } };
    EXPECT_EQ (call ("__copyFile__", copy), ProcessorWithViews::resolves (true));
    EXPECT_EQ (home.getFile().getChildFile (".config/Revura/Plug-in/copies/dest.txt").loadFileAsString(), "content");

    auto missing = copy;
    missing[0]["sourceFilePath"] = "missing.txt";
    // A missing source is answered false, not with an error.
    EXPECT_EQ (call ("__copyFile__", missing), ProcessorWithViews::resolves (false));

    auto escaping = copy;
    escaping[0]["destFilePath"] = "../../../escaped.txt";
    // A destination climbing out of its root is refused as an invalid path.
    EXPECT_EQ (call ("__copyFile__", escaping), ProcessorWithViews::rejects ("Invalid file path"));
}

TEST_F (FilePageFunctions, folder_listings_are_relative_to_the_directory)
{
    ASSERT_TRUE (dataFolder().getChildFile ("packs/one/a.wav").create().wasOk());
    ASSERT_TRUE (dataFolder().getChildFile ("packs/.hidden").create().wasOk());
    const auto find = [&] (bool files, bool folders, bool recursive) {
        call ("__findInFolder__", { { { "userFolderPath", "packs" }, { "rootDir", "PluginDataDirectory" },
                                      { "includeFiles", files }, { "includeDirectories", folders }, { "recursive", recursive } } });
        auto listing = test.resolvedValue (ProcessorWithViews::settlement (test.awaitSettled()));
        std::sort (listing.begin(), listing.end()); // the walk's order is the file system's
        return listing;
    };

    // Entries are named relative to the data folder, not to packs, and the hidden file is
    // included. Non-recursive, only the direct children of packs count, so a.wav is left out.
    // Folders alone give packs/one, and neither kind gives an empty array.
    EXPECT_EQ (find (true, true, true), nlohmann::json ({ "packs/.hidden", "packs/one", "packs/one/a.wav" }));
    EXPECT_EQ (find (true, false, false), nlohmann::json ({ "packs/.hidden" }));
    EXPECT_EQ (find (false, true, true), nlohmann::json ({ "packs/one" }));
    EXPECT_EQ (find (false, false, true), nlohmann::json::array());

    // An empty folder path names the directory itself and is refused.
    EXPECT_EQ (call ("__findInFolder__", { { { "userFolderPath", "" }, { "rootDir", "PluginDataDirectory" },
                                             { "includeFiles", true }, { "includeDirectories", true }, { "recursive", true } } }),
               ProcessorWithViews::rejects ("Invalid file path"));
}

// A link back to a folder on the way made the listing walk for ever; a link out of the directory
// showed what lies outside it.
TEST_F (FilePageFunctions, folder_listings_end_on_link_loops_and_stay_inside_the_directory)
{
    const auto packs = dataFolder().getChildFile ("packs");
    ASSERT_TRUE (packs.getChildFile ("one/a.wav").create().wasOk());
    ASSERT_TRUE (dataFolder().getChildFile ("shared/b.wav").create().wasOk());
    const auto outside = home.getFile().getChildFile ("outside");
    ASSERT_TRUE (outside.getChildFile ("secret.txt").create().wasOk());
    const auto link = [] (const juce::File& target, const juce::File& at) {
        std::filesystem::create_directory_symlink (target.getFullPathName().toStdString(), at.getFullPathName().toStdString());
    };
    // Four links: back up to packs, to the data folder itself, to another folder inside the
    // directory, and to a folder outside it.
    link (packs, packs.getChildFile ("one/back-to-packs"));
    link (dataFolder(), packs.getChildFile ("to-the-directory"));
    link (dataFolder().getChildFile ("shared"), packs.getChildFile ("shared"));
    link (outside, packs.getChildFile ("out"));

    call ("__findInFolder__", { { { "userFolderPath", "packs" }, { "rootDir", "PluginDataDirectory" },
                                  { "includeFiles", true }, { "includeDirectories", true }, { "recursive", true } } });
    auto listing = test.resolvedValue (ProcessorWithViews::settlement (test.awaitSettled()));
    ASSERT_TRUE (listing.is_array()) << listing;
    std::sort (listing.begin(), listing.end());

    // The loop is listed but not entered again; links out of the directory, or to the directory
    // itself, are left out.
    EXPECT_EQ (listing, nlohmann::json ({ "packs/one", "packs/one/a.wav", "packs/one/back-to-packs", "packs/shared", "packs/shared/b.wav" }));
}

TEST_F (FilePageFunctions, audio_files_stay_inside_the_served_folder)
{
    const auto name = juce::Uuid().toString() + ".wav";
    const auto stored = bindings::getUserAudioDirectory().getChildFile (name);
    ASSERT_TRUE (stored.replaceWithText ("an older and longer file"));

    // Storing replaces the longer file; afterwards the content is exactly "RIFF".
    EXPECT_EQ (call ("__storeAudioFile__", { name.toStdString(), "UklGRg==" }), ProcessorWithViews::resolves (nullptr));
    EXPECT_EQ (stored.loadFileAsString(), "RIFF");
    // Bad base64 gets a message of its own for audio.
    EXPECT_EQ (call ("__storeAudioFile__", { name.toStdString(), "UklGR!==" }), ProcessorWithViews::rejects ("invalid audio file data"));
    stored.deleteFile();

    const auto escaped = bindings::getUserAudioDirectory().getSiblingFile (name);
    // A "../" name would land beside the user-audio folder; it is refused and nothing appears
    // there.
    EXPECT_EQ (call ("__storeAudioFile__", { "../" + name.toStdString(), "UklGRg==" }), ProcessorWithViews::rejects ("Invalid file path"));
    EXPECT_FALSE (escaped.exists());
}

TEST_F (FilePageFunctions, a_plain_file_named_user_audio_gives_way_to_the_folder)
{
    // The user-audio path under the runtime folder is first made a plain file.
    const auto folder = juce::File (temporary.path().string()).getChildFile ("revura/user-audio");
    ASSERT_TRUE (folder.getParentDirectory().createDirectory());
    ASSERT_TRUE (folder.replaceWithText ("in the way"));
    // Storing still succeeds: the plain file gives way to a folder, and the stored file gets the
    // permission bits 0600.
    EXPECT_EQ (call ("__storeAudioFile__", { "a.wav", "UklGRg==" }), ProcessorWithViews::resolves (nullptr));
    EXPECT_EQ (folder.getChildFile ("a.wav").loadFileAsString(), "RIFF");
    struct stat info {};
    ASSERT_EQ (::stat (folder.getChildFile ("a.wav").getFullPathName().toRawUTF8(), &info), 0);
    EXPECT_EQ (info.st_mode & 0777, 0600u) << "readable by its owner only";
}

TEST_F (FilePageFunctions, revealing_needs_the_editor_and_an_existing_item)
{
    test::StandInLauncher launcher;
    const auto song = dataFolder().getChildFile ("songs/a.wav");
    ASSERT_TRUE (song.create().wasOk());
    // Without an editor the reveal is refused even for an existing file.
    EXPECT_EQ (call ("__revealFilePathOnDisk__", { song.getFullPathName().toStdString() }),
               ProcessorWithViews::rejects ("do not try revealing a file when the UI is hidden!"));

    // Made here and destroyed at the end of the test, before the fixture's processor.
    std::unique_ptr<juce::AudioProcessorEditor> editor (test.processor().createEditorIfNeeded());
    ASSERT_NE (editor, nullptr);
    // An extra argument is refused for this function.
    EXPECT_EQ (call ("__revealFilePathOnDisk__", { song.getFullPathName().toStdString(), "extra" }), ProcessorWithViews::rejects ("Invalid arguments"));
    EXPECT_EQ (call ("__revealFilePathOnDisk__", { song.getSiblingFile ("b.wav").getFullPathName().toStdString() }),
               ProcessorWithViews::rejects ("File does not exist on disk"));
    // Longer than any path the system takes: refused before JUCE spends minutes cleaning it up.
    EXPECT_EQ (call ("__revealFilePathOnDisk__", { std::string (300000, '/') + song.getFullPathName().toStdString().substr (1) }),
               ProcessorWithViews::rejects ("File does not exist on disk"));
    EXPECT_EQ (call ("__revealFilePathOnDisk__", { song.getFullPathName().toStdString() }), ProcessorWithViews::resolves (nullptr));
    // The launcher is given the file's parent folder, not the file itself.
    EXPECT_EQ (launcher.awaitArguments(), juce::StringArray (song.getParentDirectory().getFullPathName()));
}

TEST_F (FilePageFunctions, the_logs_go_into_a_zip_archive_in_downloads_which_is_revealed)
{
    test::StandInLauncher launcher;
    const auto downloads = home.getFile().getChildFile ("Downloads");
    ASSERT_TRUE (downloads.createDirectory());
    const auto logs = bindings::getLogsDirectory (test.processor());
    ASSERT_TRUE (logs.getChildFile ("old-log.txt").replaceWithText ("an older line"));
    const auto archive = downloads.getChildFile ("revura-logs.zip");
    // A leftover of about 12,000 bytes of text sits at the archive's name; the ZipFile checks
    // below need a real archive there afterwards.
    ASSERT_TRUE (archive.replaceWithText (juce::String::repeatedString ("stale bytes ", 1000)));

    call ("__saveLogsToDisk__", { "revura-logs.zip" });
    EXPECT_EQ (ProcessorWithViews::settlement (test.awaitSettled()), ProcessorWithViews::resolves (true));

    juce::ZipFile zip (archive);
    ASSERT_GE (zip.getNumEntries(), 1);
    // Entries sit under a folder named after the archive file, so the old log is found there.
    const auto* entry = zip.getEntry ("revura-logs.zip/old-log.txt");
    ASSERT_NE (entry, nullptr);
    std::unique_ptr<juce::InputStream> content (zip.createStreamForEntry (*entry));
    ASSERT_NE (content, nullptr);
    EXPECT_EQ (content->readEntireStreamAsString(), "an older line");
    // Afterwards the launcher is given the Downloads folder.
    EXPECT_EQ (launcher.awaitArguments(), juce::StringArray (downloads.getFullPathName()));
}

TEST_F (FilePageFunctions, a_log_archive_name_may_not_leave_the_downloads_folder)
{
    ASSERT_TRUE (home.getFile().getChildFile ("Downloads").createDirectory());
    // A name climbing out of Downloads is refused, and no archive appears in the home folder.
    call ("__saveLogsToDisk__", { "../outside.zip" });
    EXPECT_EQ (ProcessorWithViews::settlement (test.awaitSettled()), ProcessorWithViews::rejects ("Invalid file path"));
    EXPECT_FALSE (home.getFile().getChildFile ("outside.zip").exists());
}

// Shell syntax in a revealed path stays part of the path: it reaches the launcher as one argument.
TEST (FileBrowser, the_folder_reaches_the_launcher_as_one_argument_without_a_shell)
{
    test::StandInLauncher launcher;
    // A folder name holding a space, ";", "$()" and backticks; the launcher must get the whole
    // path as one argument.
    const auto folder = launcher.getFolder().getChildFile ("a b;touch pwned$(touch pwned2)`id`");
    ASSERT_TRUE (folder.getChildFile ("song.wav").create().wasOk());

    EXPECT_TRUE (bindings::revealInFileBrowser (folder.getChildFile ("song.wav")));
    EXPECT_EQ (launcher.awaitArguments(), juce::StringArray (folder.getFullPathName()));
    // A missing file is not revealed, and the call returns false.
    EXPECT_FALSE (bindings::revealInFileBrowser (folder.getChildFile ("missing.wav")));
}

} // namespace
} // namespace revura
