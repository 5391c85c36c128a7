/*
 * Checks how the known folder locations are worked out, both from the XDG and home variables of
 * the process environment and from a scoped root that overrides them while it lives. The fixture
 * takes a copy of the six variables these tests touch and restores them afterwards, so the tests
 * can run in any order.
 */
#include <revura/folders/KnownFolders.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace revura::folders
{
namespace
{
// Puts back the variables these tests change, so the other tests see the environment they had.
class KnownFolders : public ::testing::Test
{
protected:
    // Each variable that was set gets its old text back, and each one that was unset is removed
    // again.
    void TearDown() override
    {
        for (const auto& [name, value] : saved)
            value ? setenv (name, value->c_str(), 1) : unsetenv (name);
    }

private:
    static std::optional<std::string> get (const char* name)
    {
        const char* value = std::getenv (name);
        return value ? std::optional<std::string> (value) : std::nullopt;
    }

    // Filled when gtest constructs the fixture, before the test body changes anything. The names
    // are string literals, so the pointers stay valid until TearDown.
    std::vector<std::pair<const char*, std::optional<std::string>>> saved {
        { "HOME", get ("HOME") }, { "XDG_DATA_HOME", get ("XDG_DATA_HOME") }, { "XDG_CONFIG_HOME", get ("XDG_CONFIG_HOME") },
        { "XDG_CACHE_HOME", get ("XDG_CACHE_HOME") },
        { "USERPROFILE", get ("USERPROFILE") }, { "SYSTEMDRIVE", get ("SYSTEMDRIVE") },
    };
};

TEST_F (KnownFolders, FollowTheXdgVariablesAndFallBackToTheHomeFolder)
{
    setenv ("HOME", "/home/someone", 1);
    setenv ("XDG_DATA_HOME", "/data", 1);
    // A relative XDG_CONFIG_HOME is expected to be ignored, so roaming data falls back to HOME
    // plus .config, which gives /home/someone/.config.
    setenv ("XDG_CONFIG_HOME", "relative/is/ignored", 1);
    setenv ("XDG_CACHE_HOME", "/var/cache/someone", 1);
    // With both of these unset there is no user profile variable, and the system drive is expected
    // to be the root folder "/".
    unsetenv ("USERPROFILE");
    unsetenv ("SYSTEMDRIVE");

    const auto folders = KnownFolderLocations::fromEnvironment();
    EXPECT_EQ (folders.localAppData, std::filesystem::path ("/data"));
    EXPECT_EQ (folders.roamingAppData, std::filesystem::path ("/home/someone/.config"));
    EXPECT_EQ (folders.cache, std::filesystem::path ("/var/cache/someone"));
    EXPECT_EQ (folders.profile, std::filesystem::path ("/home/someone"));
    EXPECT_EQ (folders.documents, std::filesystem::path ("/home/someone/Documents"));
    EXPECT_EQ (folders.downloads, std::filesystem::path ("/home/someone/Downloads"));
    EXPECT_FALSE (folders.userProfileVariable.has_value());
    EXPECT_EQ (folders.systemDriveVariable, "/");
}

TEST_F (KnownFolders, AScopedRootIsInForceWhileItLivesThenTheEnvironmentAgain)
{
    setenv ("HOME", "/home/someone", 1);
    {
        // While scoped lives, every location comes from underRoot. The profile is root/home and
        // the other folders sit beneath it, whatever HOME says.
        const ScopedKnownFolders scoped (KnownFolderLocations::underRoot ("/tmp/root"));
        const auto folders = currentKnownFolders();
        EXPECT_EQ (folders.profile, std::filesystem::path ("/tmp/root/home"));
        EXPECT_EQ (folders.localAppData, std::filesystem::path ("/tmp/root/home/.local/share"));
        EXPECT_EQ (folders.cache, std::filesystem::path ("/tmp/root/home/.cache"));
        EXPECT_EQ (folders.systemDriveVariable, "/tmp/root/system-drive");
    }
    // Once scoped is gone, HOME from the environment is read again.
    EXPECT_EQ (currentKnownFolders().profile, std::filesystem::path ("/home/someone"));
}

} // namespace
} // namespace revura::folders
