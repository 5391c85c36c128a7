/*
 * Tests a file-backed credential vault: exact-target lookups, per-target entries that a write
 * replaces, owner-only permissions and a blob limit. It also covers UTF-8 target names, refusing
 * to touch a damaged file, reporting system failures, concurrent writers and the default location.
 * Each test gets a fresh temporary folder from the fixture.
 */
#include <revura/credentials/CredentialVault.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sys/stat.h>
#include <thread>
#include <vector>

namespace
{
using revura::credentials::CredentialError;
using revura::credentials::CredentialVault;
using revura::credentials::GenericCredential;
using revura::credentials::Persistence;

class CredentialVaultTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "vault-XXXXXX").string();
        // mkdtemp fills in the X's in place, so pattern holds the created folder's name
        // afterwards.
        ASSERT_NE (::mkdtemp (pattern.data()), nullptr);
        folder = pattern;
    }

    void TearDown() override { std::filesystem::remove_all (folder); }

    std::string fileContent() const
    {
        std::ifstream in (vaultFile(), std::ios::binary);
        return { std::istreambuf_iterator<char> (in), {} };
    }

    void setFileContent (const std::string& bytes) const
    {
        std::ofstream (vaultFile(), std::ios::binary) << bytes;
    }

    // The nested folder is never created by the fixture, so a successful write shows that the
    // vault creates its parent folders.
    std::filesystem::path vaultFile() const { return folder / "nested" / "credentials"; }

    // Every test credential shares a user name and enterprise persistence, so only target and blob
    // vary.
    static GenericCredential credential (std::string target, std::string blob)
    {
        return { std::move (target), "default-user", std::move (blob), Persistence::enterprise };
    }

    std::filesystem::path folder;
};

TEST_F (CredentialVaultTest, MissingVaultOrTargetIsNotFound)
{
    const CredentialVault vault (vaultFile());
    auto read = vault.read ("com.revura.dedivu.dedivu/default-user");
    // A vault whose file was never written reports notFound, not damage.
    EXPECT_EQ (read.error.kind, CredentialError::Kind::notFound);
    EXPECT_EQ (read.error.message, "Element not found.");

    ASSERT_FALSE (vault.write (credential ("a", "secret")).failed());
    // Lookups are case-sensitive: "A" does not find "a".
    read = vault.read ("A");
    EXPECT_EQ (read.error.kind, CredentialError::Kind::notFound);
}

TEST_F (CredentialVaultTest, CredentialsRoundTripIndependentlyAndReplaceTheirOwnEntry)
{
    const CredentialVault vault (vaultFile());
    // The explicit length keeps the leading NUL; the blob also holds newlines and a byte that is
    // not valid UTF-8.
    const std::string binaryBlob ("\0\n1 2 3\n\xff", 9);

    ASSERT_FALSE (vault.write (credential ("first", "one")).failed());
    ASSERT_FALSE (vault.write (credential ("second", binaryBlob)).failed());
    ASSERT_FALSE (vault.write (credential ("first", "uno")).failed());

    const auto first = vault.read ("first");
    ASSERT_FALSE (first.error.failed());
    EXPECT_EQ (first.credential->blob, "uno");
    EXPECT_EQ (first.credential->userName, "default-user");
    EXPECT_EQ (first.credential->persistence, Persistence::enterprise);
    // Rewriting first left second untouched.
    EXPECT_EQ (vault.read ("second").credential->blob, binaryBlob);
}

TEST_F (CredentialVaultTest, VaultFileIsPrivateToItsOwner)
{
    // With umask 0, the owner-only mode must come from the vault itself; the mask is restored
    // before any assertion can return early.
    const auto previous = ::umask (0);
    const CredentialVault vault (vaultFile());
    const auto error = vault.write (credential ("target", "secret"));
    ::umask (previous);

    ASSERT_FALSE (error.failed());
    struct stat status {};
    ASSERT_EQ (::stat (vaultFile().c_str(), &status), 0);
    EXPECT_EQ (status.st_mode & 0777, 0600u);
}

TEST_F (CredentialVaultTest, BlobLimitIs2560Bytes)
{
    const CredentialVault vault (vaultFile());
    // Exactly 2560 bytes is accepted; one more fails with code -1 and leaves the earlier blob in
    // place.
    EXPECT_FALSE (vault.write (credential ("target", std::string (2560, 'x'))).failed());

    const auto error = vault.write (credential ("target", std::string (2561, 'y')));
    EXPECT_EQ (error.kind, CredentialError::Kind::passwordTooLong);
    EXPECT_EQ (error.message, "Password too long.");
    EXPECT_EQ (error.code, -1);
    EXPECT_EQ (vault.read ("target").credential->blob, std::string (2560, 'x'));
}

TEST_F (CredentialVaultTest, TargetNameMustBeUtf8)
{
    const CredentialVault vault (vaultFile());
    // Four malformed byte sequences, each of which must fail the same way on write and on read.
    for (const std::string& target : { std::string ("\xc3"), std::string ("\xc0\xaf"), std::string ("\xed\xa0\x80"), std::string ("a\xff") })
    {
        const auto writeError = vault.write (credential (target, "secret"));
        EXPECT_EQ (writeError.message, "Failed to create credential target name.");
        EXPECT_EQ (writeError.code, -1);
        EXPECT_EQ (vault.read (target).error.message, "Failed to create credential target name.");
    }
    // Valid multi-byte UTF-8 in a target is accepted.
    EXPECT_FALSE (vault.write (credential ("com.revura.d\xc3\xa9" "divu/\xf0\x9f\x8e\xb9", "secret")).failed());
}

TEST_F (CredentialVaultTest, DamagedVaultIsReportedAndNeverOverwritten)
{
    const CredentialVault vault (vaultFile());
    ASSERT_FALSE (vault.write (credential ("other", "keep me")).failed());
    const auto whole = fileContent();

    // The file is truncated by one byte, given an extra byte, replaced by foreign text, emptied,
    // or cut to its first line plus an invented record line; unlike a missing file, each of these
    // reads as damaged.
    for (const auto& damaged : { whole.substr (0, whole.size() - 1), whole + "x", std::string ("not a vault"),
                                 std::string(), whole.substr (0, whole.find ('\n') + 1) + "3 5 12 2561\n" })
    {
        setFileContent (damaged);
        const auto read = vault.read ("other");
        EXPECT_EQ (read.error.kind, CredentialError::Kind::failure);
        EXPECT_EQ (read.error.message, "The credential vault is damaged.");
        // The failed write must leave the damaged bytes exactly as they were.
        EXPECT_TRUE (vault.write (credential ("new", "value")).failed());
        EXPECT_EQ (fileContent(), damaged);
    }
}

TEST_F (CredentialVaultTest, UnwritableFolderIsASystemFailure)
{
    std::filesystem::create_directories (vaultFile().parent_path().parent_path());
    // A regular file where the nested folder should be makes folder creation fail, which must
    // surface as a failure with a positive system code.
    std::ofstream (vaultFile().parent_path()) << "a file where the folder should be";

    const auto error = CredentialVault (vaultFile()).write (credential ("target", "secret"));
    EXPECT_EQ (error.kind, CredentialError::Kind::failure);
    EXPECT_FALSE (error.message.empty());
    EXPECT_GT (error.code, 0);
}

TEST_F (CredentialVaultTest, ConcurrentWritersKeepEveryCredential)
{
    const CredentialVault vault (vaultFile());
    std::vector<std::thread> writers;
    // Eight writers each write their own target twenty times, and each target's last value is
    // "19", so no writer's final update may be lost to another writer.
    for (int writer = 0; writer < 8; ++writer)
        writers.emplace_back ([&vault, writer]
        {
            for (int round = 0; round < 20; ++round)
                EXPECT_FALSE (vault.write (credential ("target" + std::to_string (writer), std::to_string (round))).failed());
        });
    for (auto& writer : writers)
        writer.join();

    for (int writer = 0; writer < 8; ++writer)
    {
        const auto read = vault.read ("target" + std::to_string (writer));
        ASSERT_FALSE (read.error.failed()) << writer;
        EXPECT_EQ (read.credential->blob, "19");
    }
}

// An absolute XDG_DATA_HOME is used with revura/credentials appended; a relative one is ignored in
// favour of HOME's .local/share.
TEST (CredentialVaultPath, FollowsTheXdgDataHome)
{
    ::setenv ("XDG_DATA_HOME", "/data/home", 1);
    EXPECT_EQ (CredentialVault::defaultPath(), "/data/home/revura/credentials");

    ::setenv ("XDG_DATA_HOME", "relative", 1);
    ::setenv ("HOME", "/home/someone", 1);
    EXPECT_EQ (CredentialVault::defaultPath(), "/home/someone/.local/share/revura/credentials");
}

} // namespace
