#pragma once

#include "bindings/tokens/Result.h"

#include <juce_core/juce_core.h>

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

namespace revura
{

/** Where the page's credentials are kept: a pair of functions that write and read one text.

    A store is a value; copying it copies both functions and what they hold.

    SecureTokenStore::file keeps the text enciphered in one file (see TokenFileCipher.h). The file
    is replaced whole by renaming a new file over it, and that file is created with mode 0600, so
    a reader never sees half a write and other users cannot read the credentials. An absent file
    reads as the empty text; a file that cannot be a token file (damaged, or written by something
    else) reads as the failure "Failed to read secure token" rather than as garbage credentials.

    SecureTokenStore::keychain keeps the text as the blob of a generic credential in the user's
    credential vault; earlier versions of the main plug-in kept it there. migrateFrom moves such a
    text into the file store once.

    @code
    auto store = SecureTokenStore::file (dataDirectory.getChildFile ("info.cache"));
    store.write (R"({"token":"..."})");
    auto text = store.read();
    @endcode

    Threads: any; the file store is used from pool threads and the migration on the message
    thread, without a lock: the rename keeps each read whole.
*/
class SecureTokenStore
{
public:
    using Writer = std::function<Result<bool> (const std::string&)>;
    using Reader = std::function<Result<std::string>()>;

    /** The account every keychain entry is filed under. */
    static constexpr std::string_view keychainAccount = "default-user";

    static SecureTokenStore file (const juce::File& tokenFile);

    /** The entry "com.revura.<name>.<name>/default-user" of the given vault. */
    static SecureTokenStore keychain (std::string_view name, std::filesystem::path vaultFile);

    /** The same entry in the user's own vault. */
    static SecureTokenStore keychain (std::string_view name);

    Result<bool> write (const std::string& text) const;
    Result<std::string> read() const;

    /** Called on the file store: copies a legacy store's text into it unless this store already
        holds one, then marks the legacy entry as cleared with "{}". Failures are logged, never
        thrown; a failed copy leaves the legacy entry in place for the next attempt.
    */
    void migrateFrom (const SecureTokenStore& legacyStore) const;

private:
    SecureTokenStore (Writer writer, Reader reader);

    Writer writer;
    Reader reader;
};

} // namespace revura
