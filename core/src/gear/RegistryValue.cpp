/*
 * Reads the text of one registry value from a registry store file, given a single separated path.
 * The path is split on both separators: the first segment picks the hive, the last is the value
 * name, and the segments between are joined with backslashes into the key path. The store is then
 * loaded, the key opened and the value queried. A failure at each stage is wrapped in a GearError
 * that keeps the original exception as its cause.
 */
#include "RegistryValue.h"

#include "GearError.h"

#include <revura/registry/RegistryStore.h>
#include <revura/winerror/WindowsError.h>

#include <array>
#include <optional>
#include <vector>

namespace revura::gear
{
namespace
{
// The match is exact and case-sensitive, so "hklm" or "HKU" gives nullopt.
std::optional<registry::Hive> hiveOf (std::string_view abbreviation)
{
    constexpr std::array<std::pair<std::string_view, registry::Hive>, 4> hives { {
        { "HKCR", registry::Hive::classesRoot },
        { "HKLM", registry::Hive::localMachine },
        { "HKCU", registry::Hive::currentUser },
        { "HKCC", registry::Hive::currentConfig },
    } };
    for (const auto& [name, hive] : hives)
        if (name == abbreviation)
            return hive;
    return std::nullopt;
}

// Every separator ends a segment, so empty segments survive: "HKLM\Key\" gives "HKLM", "Key", "".
// A path without separators still yields one segment.
std::vector<std::string_view> splitAtSeparators (std::string_view path)
{
    std::vector<std::string_view> segments;
    for (;;)
    {
        const auto end = path.find_first_of ("\\/");
        segments.push_back (path.substr (0, end));
        if (end == std::string_view::npos)
            return segments;
        path.remove_prefix (end + 1);
    }
}
} // namespace

std::string read_registry_value_by_path (const std::filesystem::path& registryFile, std::string_view valuePath)
{
    const auto segments = splitAtSeparators (valuePath);
    // Fewer than two segments cannot hold both a hive and a value name, so "HKLM" alone is refused
    // as an invalid hive.
    const auto hive = segments.size() >= 2 ? hiveOf (segments.front()) : std::nullopt;
    if (! hive)
        throw GearError ("Invalid hive for key: " + std::string (valuePath));

    const std::string valueName (segments.back());
    std::string keyPath;
    // For example, "HKLM/SOFTWARE/VST/VSTPluginsPath" gives the key path "SOFTWARE\VST" and the
    // value "VSTPluginsPath". With exactly two segments the key path stays empty.
    for (std::size_t i = 1; i + 1 < segments.size(); ++i)
        keyPath.append (i > 1 ? "\\" : "").append (segments[i]);

    std::optional<registry::RegistryStore> store;
    std::optional<registry::RegistryStore::Key> key;
    try
    {
        store = registry::RegistryStore::load (registryFile);
        key = store->openKey (*hive, keyPath);
    }
    catch (const std::exception&)
    {
        throw GearError ("Failed to open registry key: " + keyPath, std::current_exception());
    }

    try
    {
        const auto& value = key->queryValue (valueName);
        // DWORD values are turned into a system error so they are reported through the same catch
        // as a missing value.
        if (value.type == registry::ValueType::dword)
            throw winerror::systemError (winerror::Code::invalidData);
        auto text = value.text;
        // All trailing NULs go, e.g. "C:\VST\0\0" becomes "C:\VST".
        while (! text.empty() && text.back() == '\0')
            text.pop_back();
        return text;
    }
    catch (const std::system_error&)
    {
        throw GearError ("Failed to get registry value: " + valueName, std::current_exception());
    }
}

} // namespace revura::gear
