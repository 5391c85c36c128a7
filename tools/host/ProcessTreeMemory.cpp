/*
 * Walks every process in the tree under root and reads each one's name, resident memory and
 * proportional memory. It returns them as a JSON array together with the summed KiB totals.
 */
#include "ProcessTreeMemory.h"

#include "revura/process/ProcessTree.h"

namespace revura::host
{

nlohmann::json processTreeMemory (pid_t root)
{
    auto processes = nlohmann::json::array();
    long residentTotal = 0;
    long proportionalTotal = 0;

    for (const auto pid : process::processTree (root))
    {
        const auto memory = process::memoryOf (pid);
        residentTotal += memory.residentKib;
        proportionalTotal += memory.proportionalKib;
        processes.push_back ({ { "pid", pid }, { "name", memory.name }, { "residentKib", memory.residentKib }, { "proportionalKib", memory.proportionalKib } });
    }

    return { { "processes", processes }, { "residentKib", residentTotal }, { "proportionalKib", proportionalTotal } };
}

} // namespace revura::host
