#pragma once

#include <mutex>
#include <sys/types.h>
#include <thread>
#include <vector>

namespace revura::process
{

/** Collects the exit status of children nobody waits for any more, so that an installer left
    running by a cancelled update never lingers as a zombie.

    One per process (instance()); its thread starts with the first child handed over and sleeps in
    poll on the children's pid descriptors. Destroyed with the module: its thread is woken and
    joined at once, children still running then stay unreaped.

    Threads: adopt from any thread.
*/
class ChildReaper
{
public:
    static ChildReaper& instance();

    /** Takes over the child and its pid descriptor (closed once the child is reaped). */
    void adopt (pid_t pid, int pidDescriptor);

    ~ChildReaper();

private:
    ChildReaper();
    void run();

    struct Child
    {
        pid_t pid;
        int pidDescriptor;
    };

    std::mutex lock;
    std::vector<Child> children;
    bool stopping = false;
    int wakeDescriptor = -1;
    std::thread thread;
};

} // namespace revura::process
