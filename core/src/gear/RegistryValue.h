#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace revura::gear
{

/** The text of the registry value named by one path: hive abbreviation (exactly "HKCR", "HKLM",
    "HKCU" or "HKCC"), key path and value name, separated by "\" or "/", e.g.
    "HKLM\SOFTWARE\VST\VSTPluginsPath". An empty last segment names the key's default value.

    `registryFile` is the machine's registry store (revura::registry::RegistryStore), read afresh
    on every call. Only REG_SZ and REG_EXPAND_SZ values read (the latter unexpanded), without their
    trailing NUL characters.

    Throws GearError: "Invalid hive for key: " + path; "Failed to open registry key: " + key path
    (cause: the store's or the system's error); "Failed to get registry value: " + value name
    (cause: the system's error for a missing value or one of another type).
*/
std::string read_registry_value_by_path (const std::filesystem::path& registryFile, std::string_view valuePath);

} // namespace revura::gear
