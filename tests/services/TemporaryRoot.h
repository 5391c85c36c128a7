#pragma once

#include <revura/folders/KnownFolders.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace revura::services::testing
{

/** A fresh folder under the system's temporary folder with every known folder pointed inside it
    (see KnownFolderLocations::underRoot); removed with its contents at the end.
*/
class TemporaryRoot
{
public:
    TemporaryRoot();
    explicit TemporaryRoot (const std::function<void (folders::KnownFolderLocations&)>& adjust);
    ~TemporaryRoot();

    const std::filesystem::path& root() const noexcept { return rootPath; }
    std::filesystem::path home() const { return rootPath / "home"; }
    std::filesystem::path documents() const { return home() / "Documents"; }
    std::filesystem::path localAppData() const { return home() / ".local" / "share"; }
    std::filesystem::path roamingAppData() const { return home() / ".config"; }

private:
    std::filesystem::path rootPath;
    std::optional<folders::ScopedKnownFolders> knownFolders;
};

/** Writes text to path, creating the missing folders. */
void writeFile (const std::filesystem::path& path, std::string_view text);

/** The whole content of path; empty when it cannot be read. */
std::string readFile (const std::filesystem::path& path);

} // namespace revura::services::testing
