/*
 * Runs posted jobs on a fixed set of worker threads that share one deque, mutex and condition
 * variable. stop sets the token flag, marks the pool stopping, wakes every worker and joins them
 * once the queue is empty.
 */
#include "ThreadPool.h"

namespace revura
{

ThreadPool::ThreadPool (std::size_t numThreads)
{
    workers.reserve (numThreads);
    for (std::size_t i = 0; i < numThreads; ++i)
        workers.emplace_back ([this] { workerLoop(); });
}

ThreadPool::~ThreadPool()
{
    stop();
}

void ThreadPool::post (Job job)
{
    {
        const std::lock_guard lock (mutex);
        if (stopping)
            return;
        jobs.push_back (std::move (job));
    }
    jobQueued.notify_one();
}

void ThreadPool::stop()
{
    // Set before taking the lock, so running jobs can see the stop request early.
    stopRequested.store (true, std::memory_order_release);
    {
        const std::lock_guard lock (mutex);
        stopping = true;
    }
    jobQueued.notify_all();
    for (auto& worker : workers)
        if (worker.joinable())
            worker.join();
    workers.clear();
    jobs.clear();
}

void ThreadPool::workerLoop()
{
    std::unique_lock lock (mutex);
    for (;;)
    {
        jobQueued.wait (lock, [this] { return stopping || ! jobs.empty(); });
        // Past the wait the queue is empty only when stopping, so queued jobs still run after stop
        // begins.
        if (jobs.empty())
            return; // stopping, and nothing left to do

        auto job = std::move (jobs.front());
        jobs.pop_front();
        // Unlocked while the job runs, so posts and the other workers can proceed.
        lock.unlock();
        job (StopToken (stopRequested));
        job = nullptr; // what the job holds is released outside the lock
        lock.lock();
    }
}

} // namespace revura
