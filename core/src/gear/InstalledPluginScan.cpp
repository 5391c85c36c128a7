#include "InstalledPluginScan.h"

#include "GearError.h"

#include <algorithm>
#include <mutex>
#include <thread>

namespace revura::gear
{

std::vector<InstalledPlugin> get_all_installed_plugins (const std::shared_ptr<const PluginFinder>& finder)
{
    return inspect_plugin_files (*finder, list_all_plugin_files (finder));
}

std::vector<std::filesystem::path> list_all_plugin_files (const std::shared_ptr<const PluginFinder>& finder)
{
    const auto folders = finder->search_folders();

    std::mutex mutex;
    std::vector<std::filesystem::path> found;
    std::exception_ptr failure;
    {
        std::vector<std::jthread> walks;
        walks.reserve (folders.size());
        for (const auto& folder : folders)
            walks.emplace_back ([&, folder, walkFinder = finder] {
                try
                {
                    auto paths = walk_plugin_folder (*walkFinder, folder);
                    const std::scoped_lock lock (mutex);
                    found.insert (found.end(), std::make_move_iterator (paths.begin()), std::make_move_iterator (paths.end()));
                }
                catch (...)
                {
                    const std::scoped_lock lock (mutex);
                    if (! failure)
                        failure = std::current_exception();
                }
            });
    } // the walks are joined here, also when starting one of them threw
    if (failure)
        std::rethrow_exception (failure);
    return found;
}

std::vector<std::filesystem::path> walk_plugin_folder (const PluginFinder& finder, const std::filesystem::path& folder)
{
    namespace fs = std::filesystem;
    std::vector<fs::path> files;
    std::vector<fs::directory_iterator> open;
    std::error_code error;

    // An explicit stack instead of recursion: folder trees of any depth cannot exhaust the thread's stack.
    if (fs::directory_iterator start (folder, error); ! error)
        open.push_back (std::move (start));
    while (! open.empty())
    {
        auto& current = open.back();
        if (current == fs::directory_iterator())
        {
            open.pop_back();
            continue;
        }
        const fs::directory_entry entry = *current;
        if (current.increment (error); error)
            current = fs::directory_iterator(); // a directory that fails while being listed is left

        // Hidden folders hold what is not installed (an installer's staging folder, say): neither
        // taken nor entered.
        if (entry.path().filename().native().starts_with ('.') && entry.symlink_status (error).type() == fs::file_type::directory)
            continue;
        // A finder may take a directory as the plug-in itself (a bundle); it is then not entered.
        if (finder.is_plugin_file (entry))
        {
            files.push_back (entry.path());
        }
        else if (entry.symlink_status (error).type() == fs::file_type::directory)
        {
            if (fs::directory_iterator inside (entry.path(), error); ! error)
                open.push_back (std::move (inside));
        }
    }
    return files;
}

void read_file_metadata (InstalledPlugin& plugin)
{
    std::error_code error;
    const auto time = std::filesystem::last_write_time (plugin.path, error);
    if (error)
        throw GearError ("Failed to get metadata", std::make_exception_ptr (std::filesystem::filesystem_error ("last_write_time", plugin.path, error)));
    plugin.modified_time = time;
}

std::vector<InstalledPlugin> inspect_plugin_files (const PluginFinder& finder, const std::vector<std::filesystem::path>& paths)
{
    std::vector<InstalledPlugin> plugins;
    for (const auto& path : paths)
    {
        try
        {
            auto plugin = finder.inspect_file (path);
            read_file_metadata (plugin);
            plugins.push_back (std::move (plugin));
        }
        catch (const std::exception&)
        {
            // A file without a readable version resource or metadata is simply not among the installed plug-ins.
        }
    }
    return plugins;
}

std::vector<InstalledPlugin> find_installed_plugin (const PlatformInstallDetails& detail, const std::vector<InstalledPlugin>& plugins,
                                                    const PluginFinder& finder)
{
    std::vector<InstalledPlugin> registryCopies;
    try
    {
        registryCopies = finder.find_by_registry (detail);
    }
    catch (const std::exception&)
    {
        // An unreadable registry value or an uninspectable copy only means there is no registry copy.
    }
    for (auto& copy : registryCopies)
    {
        try
        {
            read_file_metadata (copy);
        }
        catch (const std::exception&)
        {
            // The copy is kept without a modified time.
        }
    }

    const auto minimum = detail.min_version ? std::optional (parse_lenient_version (*detail.min_version)) : std::nullopt;
    const auto matches = [&] (const InstalledPlugin& plugin) {
        if (minimum && parse_lenient_version (plugin.version) < *minimum)
            return false;
        return detail.filename && plugin.path.filename().string() == *detail.filename;
    };

    std::vector<InstalledPlugin> selected;
    const auto keepOnce = [&] (const InstalledPlugin& plugin) {
        if (std::none_of (selected.begin(), selected.end(), [&] (const InstalledPlugin& kept) { return kept.path == plugin.path; }))
            selected.push_back (plugin);
    };
    for (const auto& plugin : plugins)
        if (matches (plugin))
            keepOnce (plugin);
    for (const auto& copy : registryCopies)
        keepOnce (copy);
    return selected;
}

} // namespace revura::gear
