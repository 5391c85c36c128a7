#pragma once

#include <nlohmann/json.hpp>

#include <sys/types.h>

namespace revura::host
{

/** Memory of a process tree as the kernel accounts it: per process its name, resident KiB
    (shared libraries counted in every process) and proportional KiB (shared pages divided
    among their users), and the totals. The proportional total is what the tree costs.
*/
nlohmann::json processTreeMemory (pid_t root);

} // namespace revura::host
