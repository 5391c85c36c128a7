#include "ProcessTreeMemory.h"

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace revura::host
{
namespace
{
namespace fs = std::filesystem;

std::vector<pid_t> childrenOf (pid_t parent)
{
    std::vector<pid_t> found;
    for (const auto& entry : fs::directory_iterator ("/proc"))
    {
        std::ifstream stat (entry.path() / "stat");
        std::string text;
        if (! std::getline (stat, text))
            continue;

        // "pid (comm) state ppid ...": comm may hold spaces and brackets, so read after the last ')'.
        const auto close = text.rfind (')');
        if (close == std::string::npos || close + 2 >= text.size())
            continue;
        std::istringstream rest (text.substr (close + 2));
        char state = 0;
        pid_t ppid = 0;
        if (rest >> state >> ppid && ppid == parent)
            found.push_back (static_cast<pid_t> (std::stol (entry.path().filename().string())));
    }
    return found;
}
} // namespace

std::vector<pid_t> processTree (pid_t root)
{
    std::vector<pid_t> tree { root };
    for (std::size_t i = 0; i < tree.size(); ++i)
        for (const auto child : childrenOf (tree[i]))
            tree.push_back (child);
    return tree;
}

nlohmann::json processTreeMemory (pid_t root)
{
    auto processes = nlohmann::json::array();
    long residentTotal = 0;
    long proportionalTotal = 0;

    for (const auto pid : processTree (root))
    {
        const auto folder = fs::path ("/proc") / std::to_string (pid);
        std::string name;
        std::ifstream (folder / "comm") >> name;

        long resident = 0;
        long proportional = 0;
        std::ifstream rollup (folder / "smaps_rollup");
        for (std::string line; std::getline (rollup, line);)
        {
            if (line.starts_with ("Rss:"))
                resident = std::stol (line.substr (4));
            else if (line.starts_with ("Pss:"))
                proportional = std::stol (line.substr (4));
        }

        residentTotal += resident;
        proportionalTotal += proportional;
        processes.push_back ({ { "pid", pid }, { "name", name }, { "residentKib", resident }, { "proportionalKib", proportional } });
    }

    return { { "processes", processes }, { "residentKib", residentTotal }, { "proportionalKib", proportionalTotal } };
}

} // namespace revura::host
