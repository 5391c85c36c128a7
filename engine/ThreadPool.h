#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace revura
{

/** A fixed set of worker threads that run queued jobs first in, first out.

    Every job receives a StopToken that turns true once stop() has begun; a job may use it to
    end early, but stop() still waits for every queued job to run, so work handed to the pool
    is never dropped. Threads: post from any thread; stop (and destruction) from a thread that
    is not one of the workers.
*/
class ThreadPool
{
public:
    /** Reads the pool's stop request; valid while the pool lives. */
    class StopToken
    {
    public:
        explicit StopToken (const std::atomic<bool>& flag) noexcept : requested (&flag) {}
        bool stopRequested() const noexcept { return requested->load (std::memory_order_acquire); }

    private:
        const std::atomic<bool>* requested;
    };

    using Job = std::function<void (StopToken)>;

    explicit ThreadPool (std::size_t numThreads);
    ~ThreadPool();

    ThreadPool (const ThreadPool&) = delete;
    ThreadPool& operator= (const ThreadPool&) = delete;

    /** Queues the job and wakes one worker. Ignored once stop() has begun. */
    void post (Job job);

    /** Requests a stop, lets the workers finish every queued job and joins them. Idempotent. */
    void stop();

private:
    void workerLoop();

    std::vector<std::thread> workers;
    std::deque<Job> jobs;
    std::mutex mutex;
    std::condition_variable jobQueued;
    std::atomic<bool> stopRequested { false };
    bool stopping = false;
};

} // namespace revura
