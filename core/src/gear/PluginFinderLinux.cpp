/*
 * Finds installed VST3 bundles on Linux. search_folders lists the profile's .vst3 folder first,
 * then the system folders given at construction. is_plugin_file accepts bundle directories by
 * their name, and inspect_file reads name and version from the bundle's moduleinfo.json through
 * read_module_info. The file's size is capped before any parsing, and failures to read and
 * failures to decode are wrapped in separate GearErrors. find_by_registry has nothing to look up
 * and returns an empty list.
 */
#include "PluginFinderLinux.h"

#include "DebugText.h"
#include "GearError.h"
#include "JsonDocument.h"

#include <revura/folders/KnownFolders.h>
#include "services/native/Utf8.h"
#include "services/native/logging/LogFacade.h"

#include <fstream>
#include <iterator>

namespace revura::gear
{
namespace
{
constexpr std::string_view logTarget = "revura_gear::finder";
// The 1 MiB cap is checked against the file size before any byte is read, so an oversized
// moduleinfo.json never reaches the JSON parser.
constexpr std::uintmax_t maxModuleInfoBytes = 1024 * 1024;

std::string readModuleInfoText (const std::filesystem::path& file)
{
    std::error_code error;
    const auto size = std::filesystem::file_size (file, error);
    // A missing or unreadable file surfaces here as filesystem_error, which read_module_info wraps
    // as "unable to read module info".
    if (error)
        throw std::filesystem::filesystem_error ("file_size", file, error);
    if (size > maxModuleInfoBytes)
        throw GearError ("module info larger than " + std::to_string (maxModuleInfoBytes) + " bytes");

    std::ifstream in (file, std::ios::binary);
    std::string text;
    // The size is known to be at most 1 MiB here, so the narrowing cast and the reserve are
    // bounded.
    text.reserve (static_cast<std::size_t> (size));
    // Read at most the limit, in case the file grew after its size was taken.
    std::copy_n (std::istreambuf_iterator<char> (in), static_cast<std::size_t> (size), std::back_inserter (text));
    // A stream that failed to open is false without being at end of file, so that case is reported
    // as a read failure.
    if (! in && ! in.eof())
        throw GearError ("unable to read " + file.string());
    return text;
}

std::string textMember (const nlohmann::json& root, const char* name)
{
    // The root may be any JSON value; an array or a text root gives empty members rather than an
    // error.
    if (! root.is_object())
        return {};
    const auto found = root.find (name);
    // A member of another type, such as a numeric Version 1, also gives the empty text.
    return found != root.end() && found->is_string() ? found->get<std::string>() : std::string();
}
} // namespace

InstalledPlugin read_module_info (const std::filesystem::path& bundle)
{
    std::string text;
    try
    {
        text = readModuleInfoText (bundle / "Contents" / "Resources" / "moduleinfo.json");
    }
    catch (const std::exception&)
    {
        throw GearError ("unable to read module info", std::current_exception());
    }

    // Held in an optional because JsonDocument's default constructor is private and the parse has
    // to sit inside the try; emplace takes the moved result.
    std::optional<JsonDocument> document;
    try
    {
        document.emplace (JsonDocument::parse (text));
    }
    catch (const std::exception&)
    {
        throw GearError ("unable to decode module info", std::current_exception());
    }

    InstalledPlugin plugin;
    // An empty name or version is passed on as it is; nothing here requires either one.
    plugin.name = textMember (document->root(), "Name");
    plugin.version = textMember (document->root(), "Version");
    plugin.path = bundle;
    return plugin;
}

PluginFinderLinux::PluginFinderLinux (std::vector<std::filesystem::path> folders)
    : systemFolders (std::move (folders))
{
}

std::vector<std::filesystem::path> PluginFinderLinux::defaultSystemFolders()
{
    return { "/usr/local/lib/vst3", "/usr/lib/vst3" };
}

std::vector<std::filesystem::path> PluginFinderLinux::search_folders() const
{
    std::vector<std::filesystem::path> folders;
    // When the known-folders provider has no profile, the user folder is skipped without an error.
    if (const auto profile = folders::currentKnownFolders().profile)
        folders.push_back (*profile / ".vst3");
    folders.insert (folders.end(), systemFolders.begin(), systemFolders.end());
    return folders;
}

bool PluginFinderLinux::is_plugin_file (const std::filesystem::directory_entry& entry) const
{
    std::error_code error;
    // symlink_status does not follow links, so a link to a bundle is not counted; a failed status
    // query is not a directory either and is rejected.
    if (entry.symlink_status (error).type() != std::filesystem::file_type::directory)
        return false;

    const auto name = entry.path().filename().string();
    services::logging::log (services::logging::Level::Debug, logTarget, "Checking file: " + debugQuoted (name));
    // Logged before any check, so rejected names appear in the debug log too. The size test
    // demands at least one byte before ".vst3", so a folder named exactly ".vst3" is refused.
    return services::utf8::isValid (name) && name.size() > 5 && name.ends_with (".vst3");
}

InstalledPlugin PluginFinderLinux::inspect_file (const std::filesystem::path& bundle) const
{
    return read_module_info (bundle);
}

std::vector<InstalledPlugin> PluginFinderLinux::find_by_registry (const PlatformInstallDetails&) const
{
    return {};
}

} // namespace revura::gear
