#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace revura::credentials
{

/** What went wrong in a vault operation; kind none means it succeeded.

    The kinds keep the values the system credential manager's callers know. System failures carry
    the system's text and errno; the two fixed cases carry code -1.
*/
struct CredentialError
{
    enum class Kind
    {
        none = 0,
        failure = 1,
        notFound = 2,
        passwordTooLong = 10
    };

    Kind kind = Kind::none;
    std::string message;
    int code = 0;

    bool failed() const noexcept { return kind != Kind::none; }
};

/** How long a credential is meant to last; stored with it, not acted on. */
enum class Persistence
{
    session = 1,
    localMachine = 2,
    enterprise = 3
};

/** One generic credential: a secret blob filed under a target name. */
struct GenericCredential
{
    std::string targetName;
    std::string userName;
    std::string blob;
    Persistence persistence = Persistence::enterprise;
};

/** A credential read from the vault, or why none was. */
struct CredentialReadResult
{
    std::optional<GenericCredential> credential;
    CredentialError error;
};

/** The user's generic credentials, kept in one file only the user may read.

    Stands in for the system credential manager: the same blob limit (maxBlobSize bytes) and the
    same error kinds and fixed texts ("Failed to create credential target name." for a target name
    that is not valid UTF-8, "Password too long." for a larger blob, "Element not found." for a
    missing target). Target names are compared exactly.

    The file is decoded strictly: a file that is not a whole vault is reported as damaged and is
    never overwritten, so the other credentials in it are not lost. Writes replace the file by
    renaming a new private file over it, under an advisory lock on a ".lock" file beside it, so
    two processes writing at once lose neither's credential.

    @code
    CredentialVault vault (CredentialVault::defaultPath());
    auto read = vault.read ("com.revura.dedivu.dedivu/default-user");
    if (! read.error.failed())
        use (read.credential->blob);
    @endcode

    Threads: any; a vault is a path and holds no state.
*/
class CredentialVault
{
public:
    static constexpr std::size_t maxBlobSize = 2560;

    explicit CredentialVault (std::filesystem::path vaultFile);

    /** The per-user vault: $XDG_DATA_HOME (or $HOME/.local/share) / "revura" / "credentials". */
    static std::filesystem::path defaultPath();

    CredentialReadResult read (std::string_view targetName) const;

    /** Adds the credential or replaces the one with its target name. */
    CredentialError write (const GenericCredential& credential) const;

    const std::filesystem::path& getFile() const noexcept { return vaultFile; }

private:
    std::filesystem::path vaultFile;
};

} // namespace revura::credentials
