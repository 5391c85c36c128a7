/*
 * Reads user files on one worker thread and answers each request on the message thread. read
 * queues a job under the shared mutex and wakes the worker, which reads outside the lock and posts
 * the answer. Each posted answer counts its bytes as undelivered until the message thread has
 * given or dropped it, and the worker waits while that count is at the limit. dropQueued answers
 * every queued job with nothing and stops the read under way.
 */
#include "UserFileReader.h"

#include "plugin/logging/Logging.h"

#include <juce_events/juce_events.h>

namespace revura
{

UserFileReader::UserFileReader (ReadFile readFileIn, std::size_t undeliveredLimitIn)
    : readFile (std::move (readFileIn)), undeliveredLimit (undeliveredLimitIn)
{
}

UserFileReader::~UserFileReader() = default; // the thread, declared last, is stopped and joined first

void UserFileReader::read (juce::File file, browser::ResourceAnswerFunction answer)
{
    {
        const std::lock_guard lock (shared->mutex);
        shared->jobs.push_back ({ std::move (file), std::move (answer) });
    }
    // Started with the first read: most editors never ask for a user's file.
    if (! thread.joinable())
        thread = std::jthread ([this] (std::stop_token stop) { run (stop); });
    shared->changed.notify_all();
}

void UserFileReader::dropQueued()
{
    std::deque<Job> dropped;
    {
        const std::lock_guard lock (shared->mutex);
        dropped.swap (shared->jobs);
        shared->readUnderWay.request_stop();
    }
    shared->changed.notify_all(); // a reader waiting for delivery has nothing left to wait for
    for (auto& job : dropped)
        answerOnMessageThread (std::move (job.answer), std::nullopt);
}

UserFileReader::Backlog UserFileReader::backlog() const
{
    const std::lock_guard lock (shared->mutex);
    return { shared->jobs.size(), shared->undeliveredBytes, shared->waitingForDelivery };
}

void UserFileReader::run (std::stop_token stop)
{
    auto& state = *shared;
    while (true)
    {
        std::unique_lock lock (state.mutex);
        const bool ready = state.changed.wait (lock, stop, [&] {
            // Updated here for backlog: with a limit of 100 bytes and 120 bytes undelivered, a
            // queued job waits until an answer is given and ~Delivery notifies.
            state.waitingForDelivery = ! state.jobs.empty() && state.undeliveredBytes >= undeliveredLimit;
            return ! state.jobs.empty() && ! state.waitingForDelivery;
        });
        // A stop request ends the wait with ready false, and that ends the loop.
        if (! ready || stop.stop_requested())
            break;
        auto job = std::move (state.jobs.front());
        state.jobs.pop_front();
        // A fresh stop source for each job lets dropQueued stop only the current read; the
        // callback also stops that read when the thread itself is asked to stop.
        state.readUnderWay = std::stop_source();
        const std::stop_callback stopWithReader (stop, [readUnderWay = state.readUnderWay]() mutable { readUnderWay.request_stop(); });
        const auto readStop = state.readUnderWay.get_token();
        // The lock is released for the read, so read and dropQueued can run while a large file is
        // being read.
        lock.unlock();

        std::optional<browser::BrowserResource> resource;
        try
        {
            resource = readFile (job.file, readStop);
        }
        catch (const std::exception& error)
        {
            // A read that throws is logged and answered with nothing.
            logError ("Failed to read " + job.file.getFullPathName().toStdString() + ": " + error.what());
        }
        answerOnMessageThread (std::move (job.answer), std::move (resource));
    }

    // Jobs still queued when the thread stops are answered with nothing, so no request is left
    // unanswered.
    std::deque<Job> left;
    {
        const std::lock_guard lock (state.mutex);
        left.swap (state.jobs);
    }
    for (auto& job : left)
        answerOnMessageThread (std::move (job.answer), std::nullopt);
}

void UserFileReader::answerOnMessageThread (browser::ResourceAnswerFunction answer, std::optional<browser::BrowserResource> resource)
{
    /** Counts an answer's bytes as undelivered until it has been given (or dropped with the
        message thread). */
    struct Delivery
    {
        Delivery (std::shared_ptr<Shared> sharedIn, std::size_t bytesIn) : shared (std::move (sharedIn)), bytes (bytesIn)
        {
            const std::lock_guard lock (shared->mutex);
            shared->undeliveredBytes += bytes;
        }

        ~Delivery()
        {
            {
                const std::lock_guard lock (shared->mutex);
                shared->undeliveredBytes -= bytes;
            }
            shared->changed.notify_all();
        }

        Delivery (const Delivery&) = delete;
        Delivery& operator= (const Delivery&) = delete;

        const std::shared_ptr<Shared> shared;
        const std::size_t bytes;
    };

    // An empty answer counts zero bytes; the Delivery lives inside the posted lambda, so its bytes
    // are released when that lambda is destroyed, whether it ran or not.
    auto delivery = std::make_shared<const Delivery> (shared, resource ? resource->data.size() : 0);
    juce::MessageManager::callAsync ([answer = std::move (answer), resource = std::move (resource), delivery = std::move (delivery)]() mutable
                                     { answer (std::move (resource)); });
}

} // namespace revura
