/*
 * Creates a uniquely named folder under the system temporary folder, points the known folders
 * inside it while the object lives, and deletes it all on destruction. It also provides small file
 * helpers.
 */
#include "TemporaryRoot.h"

#include <fstream>
#include <sstream>
#include <stdexcept>
#include <stdlib.h>

namespace revura::services::testing
{

TemporaryRoot::TemporaryRoot() : TemporaryRoot ([] (folders::KnownFolderLocations&) {}) {}

TemporaryRoot::TemporaryRoot (const std::function<void (folders::KnownFolderLocations&)>& adjust)
{
    auto pattern = (std::filesystem::temp_directory_path() / "revura-services-XXXXXX").string();
    // mkdtemp fills in the trailing XXXXXX in place, which is why the pattern is a mutable string
    // and is read back afterwards.
    if (mkdtemp (pattern.data()) == nullptr)
        throw std::runtime_error ("cannot create a temporary folder");
    rootPath = pattern;

    auto locations = folders::KnownFolderLocations::underRoot (rootPath);
    // The caller's adjustments run before the scoped known folders are installed, so the code
    // under test sees the adjusted locations.
    adjust (locations);
    knownFolders.emplace (std::move (locations));
}

TemporaryRoot::~TemporaryRoot()
{
    // The known folders are released before the folder is deleted. Removal errors go into an
    // error_code rather than being thrown.
    knownFolders.reset();
    std::error_code ignored;
    std::filesystem::remove_all (rootPath, ignored);
}

void writeFile (const std::filesystem::path& path, std::string_view text)
{
    std::filesystem::create_directories (path.parent_path());
    std::ofstream stream (path, std::ios::binary | std::ios::trunc);
    stream.write (text.data(), static_cast<std::streamsize> (text.size()));
    if (! stream)
        throw std::runtime_error ("cannot write " + path.string());
}

std::string readFile (const std::filesystem::path& path)
{
    std::ifstream stream (path, std::ios::binary);
    std::ostringstream content;
    content << stream.rdbuf();
    // A file that could not be opened gives an empty string here, not an exception.
    return content.str();
}

} // namespace revura::services::testing
