/*
 * Finds installed plug-ins by Windows conventions. search_folders builds twelve VST folders under
 * SYSTEMDRIVE and adds the registry's VST path. is_plugin_file keeps regular .dll, .vst3 and .clap
 * files. inspect_file and find_by_registry both read a file's version resource through
 * read_product_info. Each registry lookup reads the store file given at construction.
 * find_by_registry joins the catalogue's file name onto a folder named in the registry, after
 * refusing names that could leave that folder.
 */
#include "PluginFinderWindows.h"

#include "DebugText.h"
#include "FileVersion.h"
#include "GearError.h"
#include "RegistryValue.h"

#include <revura/folders/KnownFolders.h>
#include "services/native/Utf8.h"
#include "services/native/logging/LogFacade.h"

#include <algorithm>
#include <array>

namespace revura::gear
{
namespace
{
constexpr std::string_view logTarget = "revura_gear::finder";

std::optional<std::string> queryString (const VersionBuffer& buffer, std::string_view name, const std::string& failure)
{
    try
    {
        // Any failure of the query becomes a GearError carrying the caller's message; an empty
        // optional passes through, and the call site turns it into empty text.
        return query_version_string (buffer, name);
    }
    catch (const std::exception&)
    {
        throw GearError (failure, std::current_exception());
    }
}
} // namespace

InstalledPlugin read_product_info (const std::filesystem::path& file)
{
    VersionBuffer buffer;
    try
    {
        // Filled by assignment so that the read can sit inside the try while the buffer outlives
        // it.
        buffer = read_file_version_info (file);
    }
    catch (const std::exception&)
    {
        throw GearError ("unable to retrieve file version info", std::current_exception());
    }
    InstalledPlugin plugin;
    // ProductName is queried first, so a file that fails both queries reports the name.
    plugin.name = queryString (buffer, "ProductName", "unable to query ProductName").value_or ("");
    plugin.version = queryString (buffer, "ProductVersion", "unable to query ProductVersion").value_or ("");
    plugin.path = file;
    return plugin;
}

PluginFinderWindows::PluginFinderWindows (std::filesystem::path registryFileToUse)
    : registryFile (std::move (registryFileToUse))
{
}

std::vector<std::filesystem::path> PluginFinderWindows::search_folders() const
{
    const auto systemDrive = folders::currentKnownFolders().systemDriveVariable;
    // An unset variable and a non-UTF-8 one fail alike: the whole search fails rather than
    // building folders from a missing root.
    if (! systemDrive || ! services::utf8::isValid (*systemDrive))
        throw GearError ("Failed to get SYSTEMDRIVE");

    constexpr std::array<std::string_view, 6> folderNames { "VST", "VST3", "VstPlugins", "Steinberg/VstPlugins", "Common Files/VST2", "Common Files/VST3" };
    std::vector<std::filesystem::path> folders;
    // Base order first, then folder order: with SYSTEMDRIVE "C:", "C:/Program Files/VST" comes
    // first and "C:/Program Files (x86)/Common Files/VST3" twelfth.
    for (const auto& base : { *systemDrive + "/Program Files", *systemDrive + "/Program Files (x86)" })
        for (const auto name : folderNames)
            folders.push_back (std::filesystem::path (base) / name);

    try
    {
        // The registry folder comes last and is not checked for duplicates among the twelve.
        folders.emplace_back (read_registry_value_by_path (registryFile, vstPluginsPathValue));
    }
    catch (const std::exception&)
    {
        // Most machines have no such value; the twelve folders are searched all the same.
    }
    return folders;
}

bool PluginFinderWindows::is_plugin_file (const std::filesystem::directory_entry& entry) const
{
    std::error_code error;
    // Regular files only, with links not followed; a failed status query is not regular either and
    // is rejected.
    if (entry.symlink_status (error).type() != std::filesystem::file_type::regular)
        return false;

    const auto name = entry.path().filename().string();
    // Logged before the UTF-8 check, so every regular file met appears in the debug log.
    services::logging::log (services::logging::Level::Debug, logTarget, "Checking file: " + debugQuoted (name));
    if (! services::utf8::isValid (name))
        return false;
    // The match is case-sensitive, so "X.DLL" is not counted.
    return name.ends_with (".dll") || name.ends_with (".vst3") || name.ends_with (".clap");
}

InstalledPlugin PluginFinderWindows::inspect_file (const std::filesystem::path& file) const
{
    return read_product_info (file);
}

std::vector<InstalledPlugin> PluginFinderWindows::find_by_registry (const PlatformInstallDetails& detail) const
{
    // Both members are needed; a detail that lacks either one finds nothing rather than failing.
    if (! detail.registry_key || ! detail.filename)
        return {};
    // The file name comes from the catalogue: joined as it stands, an absolute name or one climbing
    // out with ".." would have us read any file of the machine.
    const std::filesystem::path filename (*detail.filename);
    // The check is made on path components: "/x.dll" has a root and "../x.dll" climbs out, so both
    // throw, while "sub/x.dll" and "a..b.dll" are joined.
    if (filename.has_root_path() || std::any_of (filename.begin(), filename.end(), [] (const auto& part) { return part == ".."; }))
        throw GearError ("plug-in file name leaves its install folder: " + *detail.filename);
    std::string folder;
    try
    {
        // Any failure to read, a missing value included, becomes a GearError with the cause.
        folder = read_registry_value_by_path (registryFile, *detail.registry_key);
    }
    catch (const std::exception&)
    {
        throw GearError ("Failed to query registry key", std::current_exception());
    }
    // At most one result, and a file without a readable version resource throws from
    // read_product_info rather than giving none.
    return { read_product_info (std::filesystem::path (folder) / filename) };
}

} // namespace revura::gear
