#pragma once

#include <mutex>
#include <sys/types.h>
#include <thread>
#include <vector>

namespace revura::process
{

/** Collects the exit status of children nobody waits for any more, so that an installer left
    running by a cancelled update never lingers as a zombie, and reads and discards the output of
    children nobody reads any more, so that none blocks on a full pipe (or is killed by a closed
    one).

    One per process (instance()); its thread starts with the first child or pipe handed over and
    sleeps in poll on the children's pid descriptors and the pipes. Destroyed with the module: its
    thread is woken and joined at once, children still running then stay unreaped and their pipes
    are closed.

    Threads: adopt and drain from any thread.
*/
class ChildReaper
{
public:
    static ChildReaper& instance();

    /** Takes over the child and its pid descriptor (closed once the child is reaped). */
    void adopt (pid_t pid, int pidDescriptor);

    /** Takes over the non-blocking reading end of a child's output pipe, reads it until every
        writer has closed it, discarding what comes, then closes it. */
    void drain (int outputDescriptor);

    ~ChildReaper();

private:
    ChildReaper();
    void run();
    // Both with the lock held.
    void startAndWake();
    void drainPipes();

    struct Child
    {
        pid_t pid;
        int pidDescriptor;
    };

    std::mutex lock;
    std::vector<Child> children;
    std::vector<int> pipes;
    bool stopping = false;
    int wakeDescriptor = -1;
    std::thread thread;
};

} // namespace revura::process
