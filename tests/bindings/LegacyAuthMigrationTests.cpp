/*
 * Tests moving a token text from a keychain-style SecureTokenStore into a file-based store through
 * migrateFrom. In the fixture, the keychain store is backed by a vault file in a temporary folder.
 * Two further tests cover migrateLegacyAuth, which finds both stores under the user's home. Every
 * test compares store contents through valueOf. Failures are caused by putting a file where a
 * folder or lock must go, then checked in the text LogCapture gathered since a mark.
 */
#include "bindings/tokens/LegacyAuthMigration.h"
#include "bindings/tokens/SecureTokenStore.h"

#include "LogCapture.h"
#include "TemporaryFolder.h"

#include <revura/credentials/CredentialVault.h>

#include <gtest/gtest.h>

#include <cstdlib>

namespace
{
using revura::SecureTokenStore;

// Turns a read error into "failure: " plus its message, so one EXPECT_EQ covers both outcomes; an
// absent vault entry, for instance, reads as "failure: Element not found." in the table below.
std::string valueOf (const SecureTokenStore& store)
{
    const auto read = store.read();
    return read.isFailure() ? "failure: " + read.getError() : *read.getValue();
}

class MigrationTest : public ::testing::Test
{
protected:
    revura::test::TemporaryFolder folder;
    // The "Dedivu" folder does not exist at first, so a successful migration has to create it.
    juce::File tokenFile = folder.getFile().getChildFile ("Dedivu").getChildFile ("info.cache");
    std::filesystem::path vaultFile = folder.getFile().getChildFile ("vault").getFullPathName().toStdString();
    SecureTokenStore fileStore = SecureTokenStore::file (tokenFile);
    // Ties the keychain store to vaultFile inside the temporary folder rather than to the default
    // vault.
    SecureTokenStore keychain = SecureTokenStore::keychain ("dedivu", vaultFile);

    /** A folder in place of the vault's lock file: the vault can be read but no longer written. */
    void blockVaultWrites() const
    {
        const juce::File lock (vaultFile.string() + ".lock");
        ASSERT_TRUE (lock.deleteFile());
        ASSERT_TRUE (lock.createDirectory());
    }
};

TEST_F (MigrationTest, LegacyTextMovesIntoTheFileAndTheEntryIsCleared)
{
    ASSERT_FALSE (keychain.write (R"({"token":"legacy"})").isFailure());

    fileStore.migrateFrom (keychain);

    EXPECT_EQ (valueOf (fileStore), R"({"token":"legacy"})");
    // A cleared entry reads as "{}", which differs from an absent one.
    EXPECT_EQ (valueOf (keychain), "{}");
}

TEST_F (MigrationTest, NothingMovesWhenThereIsNothingToMoveOrTheFileIsInUse)
{
    struct Case { const char* name; std::optional<std::string> file; std::optional<std::string> legacy; };
    const Case cases[] = {
        { "no legacy entry", std::nullopt, std::nullopt },
        { "cleared legacy entry", std::nullopt, "{}" },
        { "empty legacy entry", std::nullopt, "" },
        { "already logged in", "current", "older" },
    };

    for (const auto& c : cases)
    {
        // Both stores persist across iterations, so each case first removes the token file and the
        // vault.
        tokenFile.deleteFile();
        std::filesystem::remove (vaultFile);
        if (c.file)
        {
            ASSERT_FALSE (fileStore.write (*c.file).isFailure());
        }
        if (c.legacy)
        {
            ASSERT_FALSE (keychain.write (*c.legacy).isFailure());
        }

        fileStore.migrateFrom (keychain);

        // The token file exists only if the case wrote one; a missing file reads as ""; and the
        // legacy entry stays as written, so "already logged in" keeps "current" in the file and
        // "older" in the vault.
        EXPECT_EQ (tokenFile.exists(), c.file.has_value()) << c.name;
        EXPECT_EQ (valueOf (fileStore), c.file.value_or ("")) << c.name;
        EXPECT_EQ (valueOf (keychain), c.legacy.value_or ("failure: Element not found.")) << c.name;
    }
}

TEST_F (MigrationTest, DamagedTokenFileIsReplacedByTheLegacyText)
{
    ASSERT_TRUE (tokenFile.getParentDirectory().createDirectory());
    // The file exists but holds text that is not a token, and migration still replaces it.
    ASSERT_TRUE (tokenFile.replaceWithText ("garbage"));
    ASSERT_FALSE (keychain.write ("legacy").isFailure());

    fileStore.migrateFrom (keychain);

    EXPECT_EQ (valueOf (fileStore), "legacy");
    EXPECT_EQ (valueOf (keychain), "{}");
}

TEST_F (MigrationTest, FailedCopyKeepsTheLegacyEntryForTheNextAttempt)
{
    auto& log = revura::test::LogCapture::get();
    ASSERT_FALSE (keychain.write ("legacy").isFailure());
    // The token file's folder path becomes a file, so writing the copy fails.
    ASSERT_TRUE (tokenFile.getParentDirectory().replaceWithText ("a file where the folder should be"));

    const auto mark = log.mark();
    fileStore.migrateFrom (keychain);
    EXPECT_NE (log.since (mark).find ("Failed to migrate legacy auth to file store: Failed to store secore token"), std::string::npos);
    EXPECT_EQ (valueOf (keychain), "legacy");

    // With the blocker gone, a second call succeeds from the entry the failed call left in place.
    ASSERT_TRUE (tokenFile.getParentDirectory().deleteFile());
    fileStore.migrateFrom (keychain);
    EXPECT_EQ (valueOf (fileStore), "legacy");
    EXPECT_EQ (valueOf (keychain), "{}");
}

TEST_F (MigrationTest, FailedClearIsLoggedAndTheTextIsMigratedAnyway)
{
    auto& log = revura::test::LogCapture::get();
    ASSERT_FALSE (keychain.write ("legacy").isFailure());
    // The copy succeeds but the clear fails, so the text ends up in both stores.
    blockVaultWrites();

    const auto mark = log.mark();
    fileStore.migrateFrom (keychain);

    EXPECT_NE (log.since (mark).find ("Failed to clear legacy store: "), std::string::npos);
    EXPECT_EQ (valueOf (fileStore), "legacy");
    EXPECT_EQ (valueOf (keychain), "legacy");
}

TEST_F (MigrationTest, TokensNeverReachTheLog)
{
    auto& log = revura::test::LogCapture::get();
    ASSERT_FALSE (keychain.write ("legacy-secret").isFailure());
    blockVaultWrites();
    // On the first call both the copy and the clear fail; after the blocker is removed, the second
    // call fails only at the clear. Both error paths therefore reach the log, and neither may
    // carry the token.
    ASSERT_TRUE (tokenFile.getParentDirectory().replaceWithText ("blocked"));

    const auto mark = log.mark();
    fileStore.migrateFrom (keychain);
    ASSERT_TRUE (tokenFile.getParentDirectory().deleteFile());
    fileStore.migrateFrom (keychain);

    const auto logged = log.since (mark);
    EXPECT_NE (logged.find ("Failed to"), std::string::npos);
    EXPECT_EQ (logged.find ("legacy-secret"), std::string::npos);
}

/** Points the user's home, and with it the data folders and the credential vault, at a
    temporary folder for one test. */
class ProductMigrationTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // HOME is saved for TearDown, and XDG_DATA_HOME is unset so that the default vault falls
        // under the temporary home, as the first test below asserts.
        if (const char* previous = std::getenv ("HOME"))
            savedHome = previous;
        ::setenv ("HOME", home.getFile().getFullPathName().toRawUTF8(), 1);
        ::unsetenv ("XDG_DATA_HOME");
        ASSERT_TRUE (home.getFile().createDirectory());
    }

    void TearDown() override { ::setenv ("HOME", savedHome.c_str(), 1); }

    revura::test::TemporaryFolder home;
    std::string savedHome;
};

TEST_F (ProductMigrationTest, UserVaultEntryMovesIntoTheProductDataFolder)
{
    const auto vaultFile = home.getFile().getChildFile (".local/share/revura/credentials");
    // No vault path given: the default vault, which the next line confirms lies under the
    // temporary home.
    ASSERT_FALSE (SecureTokenStore::keychain ("dedivu").write ("legacy").isFailure());
    ASSERT_TRUE (vaultFile.existsAsFile());

    // As the paths below show, "Dedivu" names the token folder under .config/Revura and "dedivu"
    // the keychain entry.
    revura::migrateLegacyAuth ({ "Dedivu", "dedivu" });

    const auto tokenFile = home.getFile().getChildFile (".config/Revura/Dedivu/info.cache");
    EXPECT_EQ (valueOf (SecureTokenStore::file (tokenFile)), "legacy");
    EXPECT_EQ (valueOf (SecureTokenStore::keychain ("dedivu")), "{}");
}

TEST_F (ProductMigrationTest, DataFolderThatCannotBeMadeIsLoggedAndLeavesTheEntry)
{
    auto& log = revura::test::LogCapture::get();
    ASSERT_FALSE (SecureTokenStore::keychain ("dedivu").write ("legacy").isFailure());
    // With .config a file, the data folder cannot be made; the log must name that folder and the
    // entry must stay.
    ASSERT_TRUE (home.getFile().getChildFile (".config").replaceWithText ("not a folder"));

    const auto mark = log.mark();
    revura::migrateLegacyAuth ({ "Dedivu", "dedivu" });

    const auto folder = home.getFile().getChildFile (".config/Revura/Dedivu").getFullPathName().toStdString();
    EXPECT_NE (log.since (mark).find ("Failed to create plugin data directory for auth migration: " + folder), std::string::npos);
    EXPECT_EQ (valueOf (SecureTokenStore::keychain ("dedivu")), "legacy");
}

} // namespace
