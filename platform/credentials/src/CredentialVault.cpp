/*
 * Implements the vault over one file. read decodes the whole file and searches it for the target
 * name. write takes the lock, re-reads and decodes the file, drops any credential with the same
 * target name, appends the new one and replaces the file through replacePrivateFile. read takes no
 * lock and relies on the rename showing either the old file or the whole new one. Both reject a
 * target name that is not valid UTF-8 before touching the disk.
 */
#include "revura/credentials/CredentialVault.h"
#include "revura/files/ReadWholeFile.h"

#include "revura/credentials/PrivateFile.h"
#include "VaultCodec.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace revura::credentials
{
namespace
{
// The code carried by the fixed-text errors that do not come from the system.
constexpr int fixedErrorCode = -1;

CredentialError systemError (int code)
{
    return { CredentialError::Kind::failure, std::strerror (code), code };
}

CredentialError damagedVault()
{
    // EBADMSG gives the damaged case its own errno-style code under the generic failure kind.
    return { CredentialError::Kind::failure, "The credential vault is damaged.", EBADMSG };
}

CredentialError notFound()
{
    return { CredentialError::Kind::notFound, "Element not found.", ENOENT };
}

// Walks the text one sequence at a time: the lead byte gives the number of continuation bytes and
// the first bits of the code point, and each continuation byte must be 10xxxxxx. An empty text is
// valid.
bool isValidUtf8 (std::string_view text)
{
    std::size_t i = 0;
    while (i < text.size())
    {
        const auto lead = static_cast<unsigned char> (text[i]);
        std::size_t extra = 0;
        char32_t codePoint = 0;

        if (lead < 0x80)            { extra = 0; codePoint = lead; }
        else if ((lead >> 5) == 6)  { extra = 1; codePoint = lead & 0x1fu; }
        else if ((lead >> 4) == 14) { extra = 2; codePoint = lead & 0x0fu; }
        else if ((lead >> 3) == 30) { extra = 3; codePoint = lead & 0x07u; }
        else return false;

        // All the continuation bytes must lie inside the text; for example, a lead E2 followed by
        // one byte at the end gives i + 2 == size and fails.
        if (i + extra >= text.size())
            return false;

        for (std::size_t k = 1; k <= extra; ++k)
        {
            const auto next = static_cast<unsigned char> (text[i + k]);
            if ((next >> 6) != 2)
                return false;
            codePoint = (codePoint << 6) | (next & 0x3fu);
        }

        constexpr char32_t smallest[] = { 0, 0x80, 0x800, 0x10000 };
        // Refuses overlong forms, surrogates and values above U+10FFFF: E0 80 80 decodes to 0,
        // which is below 0x800, and ED A0 80 decodes to 0xD800.
        if (codePoint < smallest[extra] || codePoint > 0x10ffff || (codePoint >= 0xd800 && codePoint <= 0xdfff))
            return false;

        i += extra + 1;
    }

    return true;
}

/** Holds an exclusive advisory lock on the vault's lock file while alive. */
class VaultLock
{
public:
    // The lock is on a separate ".lock" file because the vault is replaced by rename, and a lock
    // on the old inode would not cover the new file; the lock file is created with mode 0600 if
    // missing.
    explicit VaultLock (const std::filesystem::path& vaultFile)
        : fd (::open ((vaultFile.string() + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600))
    {
        if (fd < 0)
            error = errno;
        else
            while (::flock (fd, LOCK_EX) != 0)
                if (errno != EINTR)
                {
                    error = errno;
                    break;
                }
    }

    ~VaultLock()
    {
        if (fd >= 0)
            ::close (fd); // closing releases the lock
    }

    VaultLock (const VaultLock&) = delete;
    VaultLock& operator= (const VaultLock&) = delete;

    // Zero while the lock is held; otherwise the errno from open or flock.
    int error = 0;

private:
    int fd = -1;
};
} // namespace

CredentialVault::CredentialVault (std::filesystem::path vaultFileIn)
    : vaultFile (std::move (vaultFileIn))
{
}

std::filesystem::path CredentialVault::defaultPath()
{
    // If neither variable is usable, base stays empty and the result is the relative path
    // revura/credentials.
    const char* dataHome = std::getenv ("XDG_DATA_HOME");
    std::filesystem::path base;

    // The XDG rules ignore a relative data home.
    if (dataHome != nullptr && std::filesystem::path (dataHome).is_absolute())
        base = dataHome;
    else if (const char* home = std::getenv ("HOME"); home != nullptr)
        base = std::filesystem::path (home) / ".local" / "share";

    return base / "revura" / "credentials";
}

CredentialReadResult CredentialVault::read (std::string_view targetName) const
{
    if (! isValidUtf8 (targetName))
        return { std::nullopt, { CredentialError::Kind::failure, "Failed to create credential target name.", fixedErrorCode } };

    std::error_code readError;
    const auto bytes = files::readWholeFile (vaultFile, readError);
    // A missing file means no credentials yet, so it reads as not found rather than as a system
    // error.
    if (readError)
        return { std::nullopt, readError.value() == ENOENT ? notFound() : systemError (readError.value()) };

    auto credentials = decodeVault (bytes);
    if (! credentials)
        return { std::nullopt, damagedVault() };

    // Takes the first match; write keeps names unique by erasing before appending.
    const auto found = std::find_if (credentials->begin(), credentials->end(),
                                     [&] (const auto& credential) { return credential.targetName == targetName; });
    if (found == credentials->end())
        return { std::nullopt, notFound() };

    return { std::move (*found), {} };
}

CredentialError CredentialVault::write (const GenericCredential& credential) const
{
    if (! isValidUtf8 (credential.targetName))
        return { CredentialError::Kind::failure, "Failed to create credential target name.", fixedErrorCode };

    if (credential.blob.size() > maxBlobSize)
        return { CredentialError::Kind::passwordTooLong, "Password too long.", fixedErrorCode };

    std::error_code folderError;
    // Folders are created before locking because the lock file lives beside the vault; folders
    // that already exist are not an error.
    std::filesystem::create_directories (vaultFile.parent_path(), folderError);
    if (folderError)
        return systemError (folderError.value());

    // The lock is held until write returns and covers the read, the merge and the replace, so a
    // credential written at the same moment by another process is read back instead of lost.
    const VaultLock lock (vaultFile);
    if (lock.error != 0)
        return systemError (lock.error);

    std::vector<GenericCredential> credentials;

    std::error_code readError;
    const auto bytes = files::readWholeFile (vaultFile, readError);
    // A missing file leaves the list empty, so the first write creates the vault.
    if (readError && readError.value() != ENOENT)
        return systemError (readError.value());

    if (! readError)
    {
        auto decoded = decodeVault (bytes);
        // A damaged file is left as it is rather than replaced by a vault holding only this
        // credential.
        if (! decoded)
            return damagedVault();
        credentials = std::move (*decoded);
    }

    // Erasing and then appending moves a replaced credential to the end of the file.
    std::erase_if (credentials, [&] (const auto& stored) { return stored.targetName == credential.targetName; });
    credentials.push_back (credential);

    if (const auto error = replacePrivateFile (vaultFile, encodeVault (credentials)))
        return systemError (error.value());

    return {};
}

} // namespace revura::credentials
