#include "UserFileReader.h"

#include "plugin/logging/Logging.h"

#include <juce_events/juce_events.h>

namespace revura
{

UserFileReader::UserFileReader (ReadFile readFileIn)
    : readFile (std::move (readFileIn))
{
}

void UserFileReader::read (juce::File file, browser::ResourceAnswerFunction answer)
{
    {
        const std::lock_guard lock (mutex);
        jobs.push_back ({ std::move (file), std::move (answer) });
    }
    // Started with the first read: most editors never ask for a user's file.
    if (! thread.joinable())
        thread = std::jthread ([this] (std::stop_token stop) { run (stop); });
    jobQueued.notify_one();
}

void UserFileReader::run (std::stop_token stop)
{
    while (true)
    {
        std::unique_lock lock (mutex);
        if (! jobQueued.wait (lock, stop, [this] { return ! jobs.empty(); }) || stop.stop_requested())
            break;
        auto job = std::move (jobs.front());
        jobs.pop_front();
        lock.unlock();

        std::optional<browser::BrowserResource> resource;
        try
        {
            resource = readFile (job.file, stop);
        }
        catch (const std::exception& error)
        {
            logError ("Failed to read " + job.file.getFullPathName().toStdString() + ": " + error.what());
        }
        answerOnMessageThread (std::move (job.answer), std::move (resource));
    }

    const std::lock_guard lock (mutex);
    for (auto& job : jobs)
        answerOnMessageThread (std::move (job.answer), std::nullopt);
    jobs.clear();
}

void UserFileReader::answerOnMessageThread (browser::ResourceAnswerFunction answer, std::optional<browser::BrowserResource> resource)
{
    juce::MessageManager::callAsync ([answer = std::move (answer), resource = std::move (resource)]() mutable { answer (std::move (resource)); });
}

} // namespace revura
