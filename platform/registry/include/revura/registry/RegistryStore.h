#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace revura::registry
{

/** The registry's root keys. */
enum class Hive
{
    classesRoot,   // "HKEY_CLASSES_ROOT"
    localMachine,  // "HKEY_LOCAL_MACHINE"
    currentUser,   // "HKEY_CURRENT_USER"
    currentConfig, // "HKEY_CURRENT_CONFIG"
    users,         // "HKEY_USERS"
};

/** The value types the store holds. */
enum class ValueType
{
    string,       // REG_SZ
    expandString, // REG_EXPAND_SZ, kept unexpanded
    dword,        // REG_DWORD
};

/** One value as read: text for the two string types, number for REG_DWORD. Texts are UTF-8 and
    keep any NUL characters that were stored with them. */
struct RegistryValue
{
    ValueType type = ValueType::string;
    std::string text;
    std::uint32_t number = 0;
};

/** A registry file that cannot be read or does not have the store's shape. */
class RegistryFileError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

/** The registry of a machine, kept as a JSON file.

    Stands in for the Windows registry for code that reads values by hive, key path and value name.
    The file is one JSON object: hive names, then key paths (segments separated by backslashes,
    "" for the hive's root key), then value names ("" for the key's default value), then the
    value as {"type": "REG_SZ" | "REG_EXPAND_SZ" | "REG_DWORD", "data": text or 0..4294967295}:

        { "HKEY_LOCAL_MACHINE": { "SOFTWARE\\VST": {
              "VSTPluginsPath": { "type": "REG_SZ", "data": "/opt/vst" } } } }

    Key paths and value names are matched without regard to ASCII letter case, as Windows does;
    a file naming one key or value twice (in any letter case) is rejected. A key exists when it or
    one of its subkeys is in the file. A missing file is an empty registry.

    load() reads the file once; the store is an immutable snapshot, safe to share between threads.
*/
class RegistryStore
{
public:
    /** Reads and checks the file. Throws RegistryFileError when it cannot be read or is malformed. */
    static RegistryStore load (const std::filesystem::path& file);

    /** An open key: the values stored directly under it. */
    class Key
    {
    public:
        /** The value of that name. Throws std::system_error (file not found) when there is none. */
        const RegistryValue& queryValue (std::string_view name) const;

    private:
        friend class RegistryStore;
        explicit Key (const std::map<std::string, RegistryValue>* values) : values (values) {}
        const std::map<std::string, RegistryValue>* values; // null for a key that only has subkeys
    };

    /** Opens a key of a hive. Throws std::system_error (file not found) for a key that does not
        exist, and for a path with an empty segment. The key must not outlive the store. */
    Key openKey (Hive hive, std::string_view keyPath) const;

private:
    using Segments = std::vector<std::string>; // folded to lower case
    std::map<std::pair<Hive, Segments>, std::map<std::string, RegistryValue>> keys;
};

} // namespace revura::registry
