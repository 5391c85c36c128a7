/*
 * Tests both forms of SecureTokenStore. The file form keeps the text enciphered in whole 8-byte
 * blocks in a file of mode 0600, creating its folder on write. It reads a missing file as empty
 * text and any damaged or foreign file as a failure with one fixed message. The keychain form
 * stores the text in a CredentialVault file under a target name, up to 2560 bytes. Each fixture
 * works inside its own TemporaryFolder, and results are checked through isFailure, getValue and
 * getError.
 */
#include "bindings/tokens/SecureTokenStore.h"
#include "bindings/tokens/TokenFileCipher.h"

#include "TemporaryFolder.h"

#include <revura/credentials/CredentialVault.h>

#include <juce_cryptography/juce_cryptography.h>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace
{
using revura::SecureTokenStore;

// Reads the whole file into a block. The result of loadFileAsData is ignored, so a missing or
// unreadable file yields an empty block.
juce::MemoryBlock fileBytes (const juce::File& file)
{
    juce::MemoryBlock bytes;
    file.loadFileAsData (bytes);
    return bytes;
}

class TokenFileTest : public ::testing::Test
{
protected:
    revura::test::TemporaryFolder folder;
    // The "data" folder does not exist yet, so a write has to create the parent folder as well as
    // the file.
    juce::File tokenFile = folder.getFile().getChildFile ("data").getChildFile ("info.cache");
    SecureTokenStore store = SecureTokenStore::file (tokenFile);
};

TEST_F (TokenFileTest, NothingStoredReadsAsEmptyText)
{
    // Before any write the read succeeds with empty text, and reading must not create the file as
    // a side effect.
    const auto read = store.read();
    ASSERT_FALSE (read.isFailure());
    EXPECT_EQ (*read.getValue(), "");
    EXPECT_FALSE (tokenFile.exists());
}

TEST_F (TokenFileTest, TextsRoundTripInFilesOfWholeBlocks)
{
    const std::string texts[] = { "", "1234567", "12345678", R"({"token":"abc","user":"d\u00e9divu"})",
                                  "caf\xc3\xa9 \xf0\x9f\x8e\xb9", std::string (5000, 'z') };
    for (const auto& text : texts)
    {
        const auto written = store.write (text);
        ASSERT_FALSE (written.isFailure()) << written.getError();
        EXPECT_TRUE (*written.getValue());

        // The size follows (n / 8 + 1) * 8, so padding is always added: 7 bytes give 8, 8 bytes
        // give 16, the empty text still gives 8, and 5000 bytes give 5008.
        EXPECT_EQ (tokenFile.getSize(), static_cast<juce::int64> ((text.size() / 8 + 1) * 8)) << text.size();
        const auto read = store.read();
        ASSERT_FALSE (read.isFailure());
        EXPECT_EQ (*read.getValue(), text);
    }
}

TEST_F (TokenFileTest, FileHoldsNoPlainTextAndEqualBlocksEncipherAlike)
{
    // Two equal 8-byte blocks then one of padding: block by block, so the first two match.
    ASSERT_FALSE (store.write ("secret-tsecret-t").isFailure());

    // Sixteen bytes of text make 24 on disk. The matching first two blocks show that each 8-byte
    // block is enciphered on its own, while the third, padding only, differs.
    const auto stored = fileBytes (tokenFile);
    ASSERT_EQ (stored.getSize(), 24u);
    EXPECT_FALSE (stored.toString().contains ("secret"));
    const auto* bytes = static_cast<const char*> (stored.getData());
    EXPECT_EQ (std::string_view (bytes, 8), std::string_view (bytes + 8, 8));
    EXPECT_NE (std::string_view (bytes, 8), std::string_view (bytes + 16, 8));
}

TEST_F (TokenFileTest, FileIsPrivateToItsOwnerEvenWhenItExistedBefore)
{
    // The file starts at 0644 and the umask is cleared to 0, so a mode of 0600 afterwards can only
    // come from the store setting it.
    tokenFile.create();
    ::chmod (tokenFile.getFullPathName().toRawUTF8(), 0644);

    const auto previous = ::umask (0);
    const auto written = store.write ("secret");
    ::umask (previous);

    ASSERT_FALSE (written.isFailure());
    struct stat status {};
    ASSERT_EQ (::stat (tokenFile.getFullPathName().toRawUTF8(), &status), 0);
    EXPECT_EQ (status.st_mode & 0777, 0600u);
    // Only the token file is left in its folder, so the write leaves no temporary file behind.
    EXPECT_EQ (tokenFile.getParentDirectory().findChildFiles (juce::File::findFiles, false).size(), 1);
}

TEST_F (TokenFileTest, DamagedOrForeignFilesAreFailuresNotCredentials)
{
    const auto valid = revura::encipherTokenText ("a valid token");
    // The same plain text is enciphered under a different key with juce::BlowFish, and the store
    // must not accept it as a credential.
    const auto otherKey = [&]
    {
        juce::MemoryBlock bytes ("a valid token", 13);
        juce::BlowFish ("another", 7).encrypt (bytes);
        return bytes.toString().toStdString();
    }();

    struct Case { const char* name; std::string bytes; };
    // The last-block case overwrites the final 8 bytes, where the padding sits, with zeros. An
    // empty file fails, unlike a missing file, which reads as empty text.
    const Case cases[] = {
        { "size not a multiple of 8", valid.substr (0, valid.size() - 1) },
        { "a byte too many", valid + "x" },
        { "plain text", "{\"token\":\"plain\"}..." },
        { "last block replaced", valid.substr (0, 8) + std::string (8, '\0') },
        { "enciphered with another key", std::string (static_cast<const char*> (otherKey.data()), otherKey.size()) },
        { "empty file", "" },
    };

    for (const auto& damaged : cases)
    {
        // Each case starts from a fresh file: the folder is made if needed, the file is deleted
        // and recreated empty, and then the damaged bytes are appended.
        ASSERT_TRUE (tokenFile.getParentDirectory().createDirectory());
        ASSERT_TRUE (tokenFile.deleteFile() && tokenFile.create());
        ASSERT_TRUE (tokenFile.appendData (damaged.bytes.data(), damaged.bytes.size()));
        const auto read = store.read();
        ASSERT_TRUE (read.isFailure()) << damaged.name;
        // Every kind of damage gives the same message, so a caller cannot tell the cases apart.
        EXPECT_EQ (read.getError(), "Failed to read secure token") << damaged.name;
    }

    // A damaged file does not block the next login.
    ASSERT_FALSE (store.write ("fresh").isFailure());
    EXPECT_EQ (*store.read().getValue(), "fresh");
}

TEST_F (TokenFileTest, UnreadableAndUnwritableFilesAreFailures)
{
    ASSERT_FALSE (store.write ("secret").isFailure());
    ::chmod (tokenFile.getFullPathName().toRawUTF8(), 0);
    if (::geteuid() != 0) // root reads whatever the mode says
    {
        // With mode 0 the read fails for any user but root.
        EXPECT_EQ (store.read().getError(), "Failed to read secure token");
    }

    // The folder is a file: neither the folder nor the token file can be made.
    const auto blocked = folder.getFile().getChildFile ("blocked");
    // A plain file stands where the folder must go, so neither the folder nor info.cache can be
    // created. The message is compared exactly as the store returns it.
    ASSERT_TRUE (blocked.replaceWithText ("in the way"));
    const auto written = SecureTokenStore::file (blocked.getChildFile ("info.cache")).write ("secret");
    ASSERT_TRUE (written.isFailure());
    EXPECT_EQ (written.getError(), "Failed to store secore token");
}

TEST_F (TokenFileTest, CopiesShareTheFile)
{
    // The copy writes and the original reads the same text, so both use the one file.
    const auto copy = store;
    ASSERT_FALSE (copy.write ("shared").isFailure());
    EXPECT_EQ (*store.read().getValue(), "shared");
}

class KeychainTest : public ::testing::Test
{
protected:
    revura::test::TemporaryFolder folder;
    // The vault is a path inside the temporary folder that nothing has written yet.
    std::filesystem::path vaultFile = folder.getFile().getChildFile ("vault").getFullPathName().toStdString();
    SecureTokenStore keychain = SecureTokenStore::keychain ("dedivu", vaultFile);
};

TEST_F (KeychainTest, MissingEntryIsAFailure)
{
    const auto read = keychain.read();
    ASSERT_TRUE (read.isFailure());
    // With no entry the read fails, unlike the file form, which reads as empty text.
    EXPECT_EQ (read.getError(), "Element not found.");
}

TEST_F (KeychainTest, EntriesOfTheNamedTargetRoundTripUpTo2560Bytes)
{
    ASSERT_FALSE (keychain.write (std::string (2560, 'k')).isFailure());
    EXPECT_EQ (*keychain.read().getValue(), std::string (2560, 'k'));

    // One byte over 2560 is refused, and the stored 2560 bytes stay as they were.
    const auto tooLong = keychain.write (std::string (2561, 'k'));
    ASSERT_TRUE (tooLong.isFailure());
    EXPECT_EQ (tooLong.getError(), "Password too long.");
    EXPECT_EQ (*keychain.read().getValue(), std::string (2560, 'k'));

    // The vault is read directly to see the key, user name and persistence the store used. A store
    // for another target name, listener, finds nothing there.
    const revura::credentials::CredentialVault vault (vaultFile);
    const auto entry = vault.read ("com.revura.dedivu.dedivu/default-user");
    ASSERT_FALSE (entry.error.failed());
    EXPECT_EQ (entry.credential->userName, "default-user");
    EXPECT_EQ (entry.credential->persistence, revura::credentials::Persistence::enterprise);
    EXPECT_TRUE (SecureTokenStore::keychain ("listener", vaultFile).read().isFailure());
}

} // namespace
