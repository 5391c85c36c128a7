#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

namespace revura::process
{

/** Memory of one process as the kernel accounts it, in KiB. */
struct ProcessMemory
{
    pid_t pid = 0;
    std::string name;
    long residentKib = 0;     // every page the process maps, shared libraries included
    long proportionalKib = 0; // shared pages divided among the processes sharing them
};

/** The processes whose parent is `parent`, read from /proc. */
std::vector<pid_t> childrenOf (pid_t parent);

/** The processes started from `root` (children, their children...), root first. */
std::vector<pid_t> processTree (pid_t root);

/** The memory of one process; zeros for a process that is gone or cannot be read. */
ProcessMemory memoryOf (pid_t pid);

} // namespace revura::process
