/*
 * Reaps adopted child processes on one background thread until they end. adopt records the pid and
 * pid descriptor under the lock, starts the thread on first use and signals the eventfd so the
 * thread rebuilds its poll set. The thread polls the eventfd and every pid descriptor, then runs a
 * non-blocking waitpid on each child and drops those that ended. The destructor sets stopping
 * under the lock and signals the eventfd before joining.
 */
#include "ChildReaper.h"

#include <cerrno>
#include <cstdint>
#include <system_error>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/wait.h>
#include <unistd.h>

namespace revura::process
{

ChildReaper& ChildReaper::instance()
{
    static ChildReaper reaper;
    return reaper;
}

// If eventfd fails, wakeDescriptor stays negative and adopt never starts the thread.
ChildReaper::ChildReaper() : wakeDescriptor (::eventfd (0, EFD_CLOEXEC | EFD_NONBLOCK))
{
}

ChildReaper::~ChildReaper()
{
    {
        std::lock_guard guard (lock);
        stopping = true;
    }
    if (thread.joinable())
    {
        const std::uint64_t one = 1;
        (void) ::write (wakeDescriptor, &one, sizeof one);
        thread.join();
    }
    for (const auto& child : children)
        ::close (child.pidDescriptor);
    if (wakeDescriptor >= 0)
        ::close (wakeDescriptor);
}

void ChildReaper::adopt (pid_t pid, int pidDescriptor)
{
    std::lock_guard guard (lock);
    children.push_back ({ pid, pidDescriptor });
    if (! thread.joinable() && wakeDescriptor >= 0)
    {
        try
        {
            thread = std::thread ([this] { run(); });
        }
        catch (const std::system_error&)
        {
            // Without a thread the child is reaped by nobody; it is still never stopped.
        }
    }
    if (thread.joinable())
    {
        const std::uint64_t one = 1;
        (void) ::write (wakeDescriptor, &one, sizeof one);
    }
}

void ChildReaper::run()
{
    for (;;)
    {
        // The set is rebuilt on each pass from the current children, and the lock is released
        // before poll, so adopt is never blocked by a sleeping thread.
        std::vector<pollfd> watched { { wakeDescriptor, POLLIN, 0 } };
        {
            std::lock_guard guard (lock);
            if (stopping)
                return;
            for (const auto& child : children)
                watched.push_back ({ child.pidDescriptor, POLLIN, 0 });
        }
        if (::poll (watched.data(), watched.size(), -1) < 0 && errno != EINTR)
            return;

        std::uint64_t count = 0;
        (void) ::read (wakeDescriptor, &count, sizeof count);

        std::lock_guard guard (lock);
        for (auto child = children.begin(); child != children.end();)
        {
            int status = 0;
            // With WNOHANG, a child still running returns 0 and stays in the list.
            const auto result = ::waitpid (child->pid, &status, WNOHANG);
            // ECHILD: the host reaped it itself.
            if (result == child->pid || (result < 0 && errno == ECHILD))
            {
                ::close (child->pidDescriptor);
                child = children.erase (child);
            }
            else
            {
                ++child;
            }
        }
    }
}

} // namespace revura::process
