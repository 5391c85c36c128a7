#pragma once

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>

namespace revura::test
{

/** Points TMPDIR at a new empty folder of its own for as long as it lives, then puts the former
    value back and removes the folder with everything in it.

    For tests of code that keeps shared folders in the temporary directory (the "user-audio"
    folder): other test processes running at the same time never see this one's files, and
    nothing is left behind.

    Threads: create and destroy on one thread while no other thread reads TMPDIR.
*/
class ScopedTemporaryDirectory
{
public:
    ScopedTemporaryDirectory()
    {
        if (const char* value = std::getenv ("TMPDIR"))
            previous = value;

        auto pattern = (std::filesystem::temp_directory_path() / "revura-tmpdir-XXXXXX").string();
        if (::mkdtemp (pattern.data()) == nullptr)
            throw std::runtime_error ("cannot create a temporary folder");
        folder = pattern;
        ::setenv ("TMPDIR", pattern.c_str(), 1);
    }

    ~ScopedTemporaryDirectory()
    {
        if (previous)
            ::setenv ("TMPDIR", previous->c_str(), 1);
        else
            ::unsetenv ("TMPDIR");
        std::error_code ignored;
        std::filesystem::remove_all (folder, ignored);
    }

    ScopedTemporaryDirectory (const ScopedTemporaryDirectory&) = delete;
    ScopedTemporaryDirectory& operator= (const ScopedTemporaryDirectory&) = delete;

    const std::filesystem::path& path() const noexcept { return folder; }

private:
    std::optional<std::string> previous;
    std::filesystem::path folder;
};

} // namespace revura::test
