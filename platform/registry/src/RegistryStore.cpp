/*
 * Builds a registry snapshot from its JSON file and answers lookups on it. load reads the text and
 * parses it, refusing any name repeated in one object in any letter case. It then checks each
 * hive, key path and value, storing values under case-folded path segments and names. Each
 * malformed part throws RegistryFileError naming the file and the place. openKey and queryValue
 * fold their arguments the same way and report a missing key or value as the Windows
 * file-not-found error.
 */
#include "revura/registry/RegistryStore.h"

#include "revura/files/ReadWholeFile.h"
#include "revura/winerror/WindowsError.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <iterator>
#include <limits>
#include <optional>
#include <set>

namespace revura::registry
{
namespace
{
using Json = nlohmann::json;

// load compares against these names exactly, so hive names are case-sensitive, unlike key paths
// and value names.
constexpr std::array<std::pair<std::string_view, Hive>, 5> hiveNames { {
    { "HKEY_CLASSES_ROOT", Hive::classesRoot },
    { "HKEY_LOCAL_MACHINE", Hive::localMachine },
    { "HKEY_CURRENT_USER", Hive::currentUser },
    { "HKEY_CURRENT_CONFIG", Hive::currentConfig },
    { "HKEY_USERS", Hive::users },
} };

// Only ASCII A-Z are lowered; every other byte, including UTF-8 sequences, passes through
// unchanged, so non-ASCII letters still differ by case.
std::string foldCase (std::string_view text)
{
    std::string folded (text);
    std::transform (folded.begin(), folded.end(), folded.begin(), [] (char c) {
        return (c >= 'A' && c <= 'Z') ? static_cast<char> (c - 'A' + 'a') : c;
    });
    return folded;
}

/** Splits a key path at backslashes; nothing for an empty segment, the root key for "". */
std::optional<std::vector<std::string>> splitKeyPath (std::string_view path)
{
    std::vector<std::string> segments;
    if (path.empty())
        return segments;
    // Example: "SOFTWARE\\VST" gives {"software", "vst"}, while "a\\\\b", "\\a" and "a\\" each
    // reach an empty segment and give nullopt.
    for (;;)
    {
        const auto end = path.find ('\\');
        const auto segment = path.substr (0, end);
        if (segment.empty())
            return std::nullopt;
        segments.push_back (foldCase (segment));
        if (end == std::string_view::npos)
            return segments;
        path.remove_prefix (end + 1);
    }
}

[[noreturn]] void fail (const std::filesystem::path& file, const std::string& where, const std::string& what)
{
    throw RegistryFileError ("registry file " + file.string() + (where.empty() ? "" : " at " + where) + ": " + what);
}

/** Parses the file, refusing names that appear twice in one object, in any ASCII letter case:
    the parser itself would silently keep only the last of them. */
Json parseRejectingDuplicateNames (const std::filesystem::path& file, const std::string& text)
{
    // One name set per open object, pushed and popped as objects nest, so the same name may appear
    // in sibling or nested objects.
    std::vector<std::set<std::string>> namesPerObject;
    const Json::parser_callback_t callback = [&] (int, Json::parse_event_t event, Json& parsed) {
        if (event == Json::parse_event_t::object_start)
            namesPerObject.emplace_back();
        else if (event == Json::parse_event_t::object_end)
            namesPerObject.pop_back();
        else if (event == Json::parse_event_t::key && ! namesPerObject.back().insert (foldCase (parsed.get<std::string>())).second)
            fail (file, "", "the name \"" + parsed.get<std::string>() + "\" appears twice");
        return true;
    };
    // A RegistryFileError thrown from the callback is not a Json::exception, so it passes through
    // this catch unchanged.
    try
    {
        return Json::parse (text, callback);
    }
    catch (const Json::exception& error)
    {
        // Syntax errors, and numbers that no JSON number type holds (out_of_range).
        fail (file, "", error.what());
    }
}

RegistryValue decodeValue (const std::filesystem::path& file, const std::string& where, const Json& value)
{
    // size() counts members, so an object with any member besides type and data is refused.
    if (! value.is_object() || value.size() != 2 || ! value.contains ("type") || ! value.contains ("data"))
        fail (file, where, "a value must be an object with exactly the members \"type\" and \"data\"");
    const auto& type = value["type"];
    const auto& data = value["data"];
    RegistryValue decoded;
    // A Json compared with a string literal is false unless it holds that string, so a non-string
    // type falls through to the unknown-type error.
    if (type == "REG_SZ" || type == "REG_EXPAND_SZ")
    {
        if (! data.is_string())
            fail (file, where, "the data of a string value must be a string");
        decoded.type = type == "REG_SZ" ? ValueType::string : ValueType::expandString;
        decoded.text = data.get<std::string>();
    }
    else if (type == "REG_DWORD")
    {
        // is_number_unsigned refuses negatives and fractions; the bound refuses anything above 32
        // bits, e.g. 4294967296.
        if (! data.is_number_unsigned() || data.get<std::uint64_t>() > std::numeric_limits<std::uint32_t>::max())
            fail (file, where, "the data of a REG_DWORD value must be an integer from 0 to 4294967295");
        decoded.type = ValueType::dword;
        decoded.number = static_cast<std::uint32_t> (data.get<std::uint64_t>());
    }
    else
    {
        fail (file, where, "unknown value type " + type.dump() + " (REG_SZ, REG_EXPAND_SZ or REG_DWORD)");
    }
    return decoded;
}

std::string readRegistryFile (const std::filesystem::path& file, bool& missing)
{
    std::error_code error;
    auto text = files::readWholeFile (file, error);
    // Missing is reported through the flag rather than thrown, so load can return an empty store;
    // any other read error throws.
    missing = error == std::errc::no_such_file_or_directory;
    if (error && ! missing)
        fail (file, "", "cannot be read");
    return text;
}

} // namespace

RegistryStore RegistryStore::load (const std::filesystem::path& file)
{
    RegistryStore store;
    bool missing = false;
    const auto text = readRegistryFile (file, missing);
    if (missing)
        return store;

    const auto document = parseRejectingDuplicateNames (file, text);
    if (! document.is_object())
        fail (file, "", "the registry must be a JSON object of hives");
    for (const auto& [hiveName, hiveKeys] : document.items())
    {
        const auto hive = std::find_if (hiveNames.begin(), hiveNames.end(), [&name = hiveName] (const auto& entry) { return entry.first == name; });
        if (hive == hiveNames.end())
            fail (file, "", "unknown hive \"" + hiveName + "\"");
        if (! hiveKeys.is_object())
            fail (file, hiveName, "a hive must be an object of key paths");
        for (const auto& [keyPath, values] : hiveKeys.items())
        {
            const auto where = hiveName + "\\" + keyPath;
            // The root key "" gives empty segments and is stored like any other key.
            const auto segments = splitKeyPath (keyPath);
            if (! segments)
                fail (file, where, "a key path must not have an empty segment");
            if (! values.is_object())
                fail (file, where, "a key must be an object of values");
            // Names that differ only in letter case were refused while parsing, so nothing collides here.
            auto& keyValues = store.keys[{ hive->second, *segments }];
            for (const auto& [valueName, value] : values.items())
                keyValues.emplace (foldCase (valueName), decodeValue (file, where + "\\" + valueName, value));
        }
    }
    return store;
}

RegistryStore::Key RegistryStore::openKey (Hive hive, std::string_view keyPath) const
{
    // The same splitting and folding as load, so lookups ignore ASCII case.
    const auto segments = splitKeyPath (keyPath);
    if (! segments)
        throw winerror::systemError (winerror::Code::fileNotFound);

    const auto exact = keys.find ({ hive, *segments });
    if (exact != keys.end())
        return Key (&exact->second);

    // A key named only as the parent of stored keys exists too, without values. The first stored key
    // not below the searched one sorts after all that are, so the one found next decides.
    const auto next = keys.upper_bound ({ hive, *segments });
    const bool hasSubkey = next != keys.end() && next->first.first == hive
                        && next->first.second.size() > segments->size()
                        && std::equal (segments->begin(), segments->end(), next->first.second.begin());
    // An empty path is the hive's root, which opens even when nothing is stored under that hive.
    if (segments->empty() || hasSubkey)
        return Key (nullptr);
    throw winerror::systemError (winerror::Code::fileNotFound);
}

const RegistryValue& RegistryStore::Key::queryValue (std::string_view name) const
{
    // A Key opened without values has a null map, so every query on it fails with file not found.
    if (values != nullptr)
        if (const auto found = values->find (foldCase (name)); found != values->end())
            return found->second;
    throw winerror::systemError (winerror::Code::fileNotFound);
}

} // namespace revura::registry
