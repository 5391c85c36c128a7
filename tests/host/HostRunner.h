#pragma once

#include <nlohmann/json.hpp>

#include <filesystem>
#include <string>
#include <vector>

namespace revura::test
{

/** What one run of revura-host printed: its JSON lines (other console lines, such as the
    plug-ins' own log output, are kept in output), its standard error and its exit code.
*/
struct HostRun
{
    int exitCode = -1;
    std::string output;
    std::string errors;
    std::vector<nlohmann::json> events;

    std::vector<nlohmann::json> eventsNamed (const std::string& name) const;
    nlohmann::json onlyEventNamed (const std::string& name) const;
};

/** Runs revura-host as its own process with a fresh home folder (so each run gets its own data
    folders) and without a display unless one is named ("DISPLAY=:5" in `environment`).
*/
class HostRunner
{
public:
    HostRunner();
    ~HostRunner();

    HostRunner (const HostRunner&) = delete;
    HostRunner& operator= (const HostRunner&) = delete;

    HostRun run (const std::vector<std::string>& arguments, const std::vector<std::string>& environment = {}) const;

    const std::filesystem::path& home() const noexcept { return homeFolder; }
    std::filesystem::path dataFolder (const std::string& productFolder) const;

private:
    std::filesystem::path homeFolder;
};

std::string bundlePath (const std::string& productName);
std::filesystem::path moduleFile (const std::string& productName);
std::string readFile (const std::filesystem::path& file);

inline const std::string dedivu = "Revura Dedivu";
inline const std::string listener = "Revura Dedivu Listener";

} // namespace revura::test
