/*
 * Makes sure the product's data folder exists, then moves any vault credential into that folder's
 * token file; a folder that cannot be made is logged and the migration skipped.
 */
#include "LegacyAuthMigration.h"

#include "bindings/tokens/SecureTokenStore.h"
#include "plugin/DataDirectory.h"
#include "plugin/logging/Logging.h"

namespace revura
{

void migrateLegacyAuth (const LegacyAuthMigrationSettings& settings)
{
    const auto folder = makeDataDirectory (settings.productFolderName);

    // createDirectory also succeeds when the folder already exists, so later runs reach the
    // migration too.
    if (! folder.createDirectory())
    {
        logError ("Failed to create plugin data directory for auth migration: " + folder.getFullPathName().toStdString());
        return;
    }

    const auto legacyStore = SecureTokenStore::keychain (settings.legacyKeychainService);
    SecureTokenStore::file (folder.getChildFile ("info.cache")).migrateFrom (legacyStore);
}

} // namespace revura
