/*
 * Builds the two kinds of token store as pairs of lambdas, one over an enciphered file and one
 * over a vault entry, and implements the one-way migration between them. Each factory captures
 * what it needs by value, so a store stays usable after the file or vault object it was built from
 * is gone. read and write only forward to the stored lambdas. migrateFrom reads this store, then
 * the legacy store, then writes here, and clears the legacy entry only after that write succeeds.
 */
#include "SecureTokenStore.h"

#include "bindings/tokens/TokenFileCipher.h"
#include "plugin/logging/Logging.h"

#include <revura/credentials/CredentialVault.h>
#include <revura/credentials/PrivateFile.h>

namespace revura
{
namespace
{
// migrateFrom writes this text into a legacy entry once it has been copied, and skips any legacy
// entry that holds it.
constexpr std::string_view clearedLegacyText = "{}";

// For name "dedivu" this gives "com.revura.dedivu.dedivu/default-user".
std::string keychainTargetName (std::string_view name)
{
    std::string target = "com.revura.";
    target += name;
    target += '.';
    target += name;
    target += '/';
    target += SecureTokenStore::keychainAccount;
    return target;
}
} // namespace

SecureTokenStore::SecureTokenStore (Writer writerIn, Reader readerIn)
    : writer (std::move (writerIn)), reader (std::move (readerIn))
{
}

SecureTokenStore SecureTokenStore::file (const juce::File& tokenFile)
{
    auto write = [tokenFile] (const std::string& text)
    {
        // The parent folder is created first because the new file is written beside the token file
        // before being renamed over it; the folder's own result is not checked.
        tokenFile.getParentDirectory().createDirectory();

        const auto path = std::filesystem::path (tokenFile.getFullPathName().toStdString());
        if (credentials::replacePrivateFile (path, encipherTokenText (text)))
            return Result<bool>::failure ("Failed to store secore token");

        return Result<bool>::success (true);
    };

    auto read = [tokenFile]
    {
        // An absent file is a successful empty read, which migrateFrom takes as "no token stored
        // yet".
        if (! tokenFile.existsAsFile())
            return Result<std::string>::success ({});

        juce::MemoryBlock bytes;
        if (! tokenFile.loadFileAsData (bytes))
            return Result<std::string>::failure ("Failed to read secure token");

        // Bytes that do not decipher with valid padding give nullopt and so the same failure as an
        // unreadable file.
        auto text = decipherTokenFile (std::string_view (static_cast<const char*> (bytes.getData()), bytes.getSize()));
        if (! text)
            return Result<std::string>::failure ("Failed to read secure token");

        return Result<std::string>::success (std::move (*text));
    };

    return SecureTokenStore (std::move (write), std::move (read));
}

SecureTokenStore SecureTokenStore::keychain (std::string_view name, std::filesystem::path vaultFile)
{
    // The vault and target are copied into both lambdas, so each store holds its own copies.
    const credentials::CredentialVault vault (std::move (vaultFile));
    const auto target = keychainTargetName (name);

    auto write = [vault, target] (const std::string& text)
    {
        const auto error = vault.write ({ target, std::string (keychainAccount), text, credentials::Persistence::enterprise });
        if (error.failed())
            return Result<bool>::failure (error.message);

        return Result<bool>::success (true);
    };

    auto read = [vault, target]
    {
        auto result = vault.read (target);
        if (result.error.failed())
            return Result<std::string>::failure (result.error.message);

        return Result<std::string>::success (std::move (result.credential->blob));
    };

    return SecureTokenStore (std::move (write), std::move (read));
}

SecureTokenStore SecureTokenStore::keychain (std::string_view name)
{
    return keychain (name, credentials::CredentialVault::defaultPath());
}

Result<bool> SecureTokenStore::write (const std::string& text) const
{
    return writer (text);
}

Result<std::string> SecureTokenStore::read() const
{
    return reader();
}

void SecureTokenStore::migrateFrom (const SecureTokenStore& legacyStore) const
{
    // A failed read of this store counts as holding nothing, so migration goes ahead and replaces
    // the file's content.
    if (const auto current = read(); ! current.isFailure() && ! current.getValue()->empty())
        return;

    const auto legacy = legacyStore.read();
    if (legacy.isFailure() || legacy.getValue()->empty() || *legacy.getValue() == clearedLegacyText)
        return;

    // The copy is written before the legacy entry is cleared, so a failure here leaves the
    // credential in the vault.
    if (const auto stored = write (*legacy.getValue()); stored.isFailure())
    {
        logError ("Failed to migrate legacy auth to file store: " + stored.getError());
        return;
    }

    // Once the copy succeeded, a failed clear is only logged; the next run returns at the first
    // check because this store now holds text.
    if (const auto cleared = legacyStore.write (std::string (clearedLegacyText)); cleared.isFailure())
        logError ("Failed to clear legacy store: " + cleared.getError());
}

} // namespace revura
