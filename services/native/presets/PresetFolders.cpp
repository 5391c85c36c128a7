/*
 * Works out where a preset file for a given instrument lives or should be written. resolve first
 * checks every name taken from the request. presetFolderFor then picks the instrument's own folder
 * under the profile, the roaming data or the sounds folder, reading Serum's preferences for a
 * user-chosen location. Lookups and writes both try that folder first and fall back to
 * revuraFolder/presets/<plugin name>. A lookup reports none when neither folder holds the file; a
 * write creates the pack folder and throws only when the fallback cannot be created.
 */
#include "services/native/presets/PresetFolders.h"

#include "services/native/NativeError.h"
#include "services/native/PlainName.h"
#include "revura/files/ReadWholeFile.h"
#include "services/native/Utf8.h"
#include "services/native/presets/PresetPlugin.h"

#include <revura/folders/KnownFolders.h>
#include <revura/json/DepthLimitedJson.h>

#include <nlohmann/json.hpp>

#include <system_error>

namespace revura::services::presets
{
namespace fs = std::filesystem;

namespace
{
// Where one Serum version keeps its preferences, relative to the roaming folder, and the folder
// under Documents/Xfer used when those preferences name no usable location.
struct SerumRow
{
    std::string_view preferencesFolder;
    std::string_view preferencesFile;
    std::string_view fallback;
};

constexpr SerumRow serumRow { "Xfer/Serum", "SerumPrefs.json", "Serum Presets/Presets/Revura" };
constexpr SerumRow serum2Row { "Xfer/Serum 2", "Serum2Prefs.json", "Serum 2 Presets/Presets/Revura" };

// "Serum Presets Path" of the preferences; none on any fault, a repeated key included.
std::optional<std::string> serumPresetsPath (const fs::path& preferences)
{
    std::error_code error;
    const auto text = files::readWholeFile (preferences, error);
    if (error || ! utf8::isValid (text))
        return std::nullopt;

    constexpr std::string_view key = "Serum Presets Path";
    int timesSeen = 0;
    // Counts the key only at depth 1, the top-level object, so the same name inside a nested
    // object is not taken as a repeat; returning true keeps every value.
    const auto countKey = [&] (int depth, nlohmann::json::parse_event_t event, nlohmann::json& parsed) {
        if (depth == 1 && event == nlohmann::json::parse_event_t::key && parsed == key)
            ++timesSeen;
        return true;
    };
    // Another program's file: nested too deeply, it counts as unreadable rather than being trusted.
    if (json::nestsDeeperThan (text, json::maximumJsonDepth))
        return std::nullopt;
    // With exceptions off, any syntax error leaves a discarded value instead of throwing.
    const auto prefs = nlohmann::json::parse (text, countKey, false);
    // A second occurrence would leave a choice between two paths, so the file is refused rather
    // than one path being picked.
    if (prefs.is_discarded() || ! prefs.is_object() || timesSeen > 1)
        return std::nullopt;

    const auto value = prefs.find (key);
    if (value == prefs.end() || ! value->is_string())
        return std::nullopt;
    return value->get<std::string>();
}

bool isFolder (const fs::path& path)
{
    std::error_code error;
    return fs::is_directory (path, error);
}

fs::path serumFolder (const SerumRow& row, const fs::path& home, const fs::path& roaming)
{
    // For example, a configured " D:/Sounds " is trimmed to D:/Sounds and gives
    // D:/Sounds/Presets/Revura, but only if D:/Sounds/Presets is already a folder. Otherwise, or
    // when no setting can be read, the result is under the home's Documents/Xfer.
    if (const auto configured = serumPresetsPath (roaming / row.preferencesFolder / row.preferencesFile))
    {
        const auto trimmed = utf8::trimWhiteSpace (*configured);
        if (! trimmed.empty())
            if (const auto presets = fs::path (trimmed) / "Presets"; isFolder (presets))
                return presets / "Revura";
    }
    return home / "Documents/Xfer" / row.fallback;
}

fs::path genericPresetFolder (const PresetPlugin& plugin, const fs::path& revuraFolder)
{
    return revuraFolder / "presets" / plugin.name;
}

// Known instruments get fixed folders relative to the home, the roaming folder or the sounds
// folder; Other gets the generic folder under the sounds folder.
fs::path presetFolderFor (const PresetPlugin& plugin, const fs::path& home, const fs::path& roaming, const fs::path& revuraFolder)
{
    switch (plugin.kind)
    {
        case PresetKind::Serum: return serumFolder (serumRow, home, roaming);
        case PresetKind::Serum2: return serumFolder (serum2Row, home, roaming);
        case PresetKind::Massive: return home / "Documents" / "Native Instruments/Massive/Dedivu/Revura";
        case PresetKind::Sylenth1: return home / "Documents" / "LennarDigital/Sylenth1/Presets/Revura";
        case PresetKind::Norrel: return roaming / "Revura/Norrel/Presets/From Revura";
        case PresetKind::Tambrel: return roaming / "Revura/Tambrel/Presets/From Revura";
        case PresetKind::PhasePlant: return home / "Documents/Kilohearts/presets" / "Phase Plant/User Presets/From Revura";
        case PresetKind::Vital: return home / "Documents" / "Vital/Revura/Presets";
        case PresetKind::Spire: return revuraFolder / "presets/Spire/Revura";
        case PresetKind::Other: break;
    }
    return genericPresetFolder (plugin, revuraFolder);
}

/** A parsed request whose names are known to stay inside their folders. */
struct ResolvedRequest
{
    PresetPlugin plugin;
    std::string_view pack;
    std::string_view fileName;
    fs::path revuraFolder;
};

// The page supplies every name; one holding a separator or ".." would place or find the preset
// anywhere on disk, so such names fail instead of being joined.
ResolvedRequest resolve (const PresetRequest& request)
{
    auto plugin = PresetPlugin::parse (request.pluginName);
    // Norrel and Tambrel folders take no pack subfolder, so a pack name is dropped for them.
    // Tambrel presets are stored under their uuid instead of the file name.
    const bool ignoresPack = plugin.kind == PresetKind::Norrel || plugin.kind == PresetKind::Tambrel;
    const auto pack = ignoresPack ? std::string_view {} : utf8::trimWhiteSpace (request.packName);
    const std::string_view fileName = plugin.kind == PresetKind::Tambrel ? request.uuid : request.filename;

    // Known kinds carry a name from a fixed table, so only the name of Other needs the check. An
    // empty name passes, and its generic folder is then revuraFolder/presets itself.
    if (plugin.kind == PresetKind::Other && ! plugin.name.empty() && ! isPlainName (plugin.name))
        throw NativeError ("plug-in name must be a plain folder name");
    if (! pack.empty() && ! isPlainName (pack))
        throw NativeError ("pack name must be a plain folder name");
    if (! isPlainName (fileName))
        throw NativeError ("preset file name must be a plain file name");

    // pack and fileName are views into request, so the result must not outlive it.
    return { std::move (plugin), pack, fileName, fs::path (request.revuraFolder) };
}

fs::path packFolder (const ResolvedRequest& request, const fs::path& folder)
{
    // An empty pack, whether trimmed to nothing or dropped, puts the file directly in the folder.
    return request.pack.empty() ? folder : folder / request.pack;
}

fs::path composePresetPath (const ResolvedRequest& request, const fs::path& folder)
{
    return packFolder (request, folder) / request.fileName;
}

std::optional<fs::path> instrumentFolder (const ResolvedRequest& request)
{
    // Without both the profile and the roaming folder, no instrument folder is worked out, even
    // for kinds whose folder needs neither; callers then go straight to the generic folder.
    const auto known = folders::currentKnownFolders();
    if (! known.profile || ! known.roamingAppData)
        return std::nullopt;
    return presetFolderFor (request.plugin, *known.profile, *known.roamingAppData, request.revuraFolder);
}

// Any error while checking counts as absent.
bool pathExists (const fs::path& path)
{
    std::error_code error;
    return fs::exists (path, error);
}
} // namespace

std::optional<fs::path> existingPresetPathForPlugin (const PresetRequest& request)
{
    const auto resolved = resolve (request);

    if (const auto folder = instrumentFolder (resolved))
        if (const auto candidate = composePresetPath (resolved, *folder); pathExists (candidate))
            return candidate;

    if (const auto candidate = composePresetPath (resolved, genericPresetFolder (resolved.plugin, resolved.revuraFolder)); pathExists (candidate))
        return candidate;
    return std::nullopt;
}

fs::path ensurePresetDestinationForPlugin (const PresetRequest& request)
{
    const auto resolved = resolve (request);

    // If the instrument's folder cannot be created, the write goes to the generic folder instead
    // of failing.
    if (const auto folder = instrumentFolder (resolved))
    {
        std::error_code error;
        fs::create_directories (packFolder (resolved, *folder), error);
        if (! error)
            return composePresetPath (resolved, *folder);
    }

    const auto fallback = genericPresetFolder (resolved.plugin, resolved.revuraFolder);
    std::error_code error;
    fs::create_directories (packFolder (resolved, fallback), error);
    // Only here does a creation error reach the caller, carrying the system's message.
    if (error)
        throw NativeError (error.message());
    return composePresetPath (resolved, fallback);
}

} // namespace revura::services::presets
