#pragma once

#include <string>

namespace revura
{

/** Which product's credentials to move out of the credential vault. */
struct LegacyAuthMigrationSettings
{
    std::string productFolderName;    // the data folder below "Revura", e.g. "Dedivu"
    std::string legacyKeychainService; // the keychain name earlier versions used, e.g. "dedivu"
};

/** Moves credentials that earlier versions kept in the user's credential vault into the product's
    token file ("info.cache" in its data folder), once; see SecureTokenStore::migrateFrom.

    Only logs when something fails, so the editor that follows always opens.

    Threads: message thread, before an editor is created.
*/
void migrateLegacyAuth (const LegacyAuthMigrationSettings& settings);

} // namespace revura
