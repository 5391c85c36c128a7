#pragma once

#include "revura/browser/BrowserView.h"

#include <juce_core/juce_core.h>

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <thread>

namespace revura
{

/** Reads the user's files the page asks for on a thread of its own, one after another, so that
    a large file or a slow disk never holds the message thread.

    Each read's answer is posted to the message thread and given there. The reader never runs far
    ahead of that delivery: a read begins only while the bytes read and not yet delivered are
    below undeliveredLimit, so with files of at most that size (the "/_file/" route's cap) it
    holds at most twice the limit at once, however many reads are queued and however long the
    message thread is busy.

    dropQueued (the view is closing) answers every queued read with nothing without reading it
    and stops the read under way, so the next view's reads begin at once. Destroying the reader
    does the same and waits only for the chunk being read. Every read is answered once (unless the
    message thread is gone); an answer that must not outlive something holds it weakly.

    Threads: read and dropQueued from the message thread; answers on the message thread; the file
    read function on the reader's thread; backlog from any thread.
*/
class UserFileReader
{
public:
    using ReadFile = std::function<std::optional<browser::BrowserResource> (const juce::File& file, std::stop_token stop)>;

    static constexpr std::size_t defaultUndeliveredLimit = 128u << 20;

    explicit UserFileReader (ReadFile readFile, std::size_t undeliveredLimit = defaultUndeliveredLimit);
    ~UserFileReader();

    UserFileReader (const UserFileReader&) = delete;
    UserFileReader& operator= (const UserFileReader&) = delete;

    void read (juce::File file, browser::ResourceAnswerFunction answer);
    void dropQueued();

    struct Backlog
    {
        std::size_t queuedReads = 0;
        std::size_t undeliveredBytes = 0;
        /** Reads are queued but wait for answers to be delivered. */
        bool waitingForDelivery = false;
    };
    Backlog backlog() const;

private:
    struct Job
    {
        juce::File file;
        browser::ResourceAnswerFunction answer;
    };

    /** What the reader's thread and the answers still on their way to the message thread share. */
    struct Shared
    {
        std::mutex mutex;
        std::condition_variable_any changed;
        std::deque<Job> jobs;
        std::size_t undeliveredBytes = 0;
        bool waitingForDelivery = false;
        std::stop_source readUnderWay; // replaced for every read
    };

    void run (std::stop_token stop);
    void answerOnMessageThread (browser::ResourceAnswerFunction answer, std::optional<browser::BrowserResource> resource);

    const ReadFile readFile;
    const std::size_t undeliveredLimit;
    const std::shared_ptr<Shared> shared = std::make_shared<Shared>();
    std::jthread thread; // last: stopped and joined before the rest goes
};

} // namespace revura
