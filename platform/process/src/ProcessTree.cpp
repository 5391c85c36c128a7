/*
 * Reads Linux /proc to list a process's descendants and to report one process's memory use.
 * childrenOf scans the stat line of each /proc entry for a matching parent pid. processTree calls
 * childrenOf repeatedly, breadth first, starting from a root. memoryOf reads a process's name and
 * its Rss and Pss totals from smaps_rollup.
 */
#include "revura/process/ProcessTree.h"

#include <filesystem>
#include <fstream>
#include <sstream>

namespace revura::process
{
namespace fs = std::filesystem;

std::vector<pid_t> childrenOf (pid_t parent)
{
    std::vector<pid_t> found;
    std::error_code error;
    // With the error code, an unreadable /proc gives an empty result instead of throwing; an entry
    // without a stat file fails the getline and is skipped.
    for (const auto& entry : fs::directory_iterator ("/proc", error))
    {
        std::ifstream stat (entry.path() / "stat");
        std::string text;
        if (! std::getline (stat, text))
            continue;

        // "pid (comm) state ppid ...": comm may hold spaces and brackets, so read after the last ')'.
        const auto close = text.rfind (')');
        // Example: "12 (a b) S 1 ..." has its last ')' at 7, so the text from 9 is "S 1 ...",
        // which gives state 'S' and ppid 1.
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

std::vector<pid_t> processTree (pid_t root)
{
    std::vector<pid_t> tree { root };
    // Indexing rather than iterators survives push_back reallocating, and each appended child is
    // visited in turn, so grandchildren follow.
    for (std::size_t i = 0; i < tree.size(); ++i)
        for (const auto child : childrenOf (tree[i]))
            tree.push_back (child);
    return tree;
}

ProcessMemory memoryOf (pid_t pid)
{
    ProcessMemory memory;
    memory.pid = pid;
    const auto folder = fs::path ("/proc") / std::to_string (pid);
    std::ifstream (folder / "comm") >> memory.name;

    std::ifstream rollup (folder / "smaps_rollup");
    for (std::string line; std::getline (rollup, line);)
    {
        // Lines read like "Rss:   1234 kB"; stol skips the leading spaces and stops at " kB". If
        // the file cannot be opened, both sizes keep their defaults.
        if (line.starts_with ("Rss:"))
            memory.residentKib = std::stol (line.substr (4));
        else if (line.starts_with ("Pss:"))
            memory.proportionalKib = std::stol (line.substr (4));
    }
    return memory;
}

} // namespace revura::process
