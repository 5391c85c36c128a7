#pragma once

#include "revura/browser/BrowserView.h"

#include <juce_core/juce_core.h>

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <stop_token>
#include <thread>

namespace revura
{

/** Reads the user's files the page asks for on a thread of its own, one after another, so that
    a large file or a slow disk never holds the message thread.

    Each read's answer is posted to the message thread and given there. Destroying the reader
    asks the read under way to stop (it checks between chunks) and waits only for that chunk;
    the reads still queued are answered with nothing. Every read is answered once (unless the
    message thread is gone); an answer that must not outlive something holds it weakly.

    Threads: read from the message thread; answers on the message thread; the file read
    function on the reader's thread.
*/
class UserFileReader
{
public:
    using ReadFile = std::function<std::optional<browser::BrowserResource> (const juce::File& file, std::stop_token stop)>;

    explicit UserFileReader (ReadFile readFile);
    ~UserFileReader() = default; // the thread, declared last, is stopped and joined first

    UserFileReader (const UserFileReader&) = delete;
    UserFileReader& operator= (const UserFileReader&) = delete;

    void read (juce::File file, browser::ResourceAnswerFunction answer);

private:
    struct Job
    {
        juce::File file;
        browser::ResourceAnswerFunction answer;
    };

    void run (std::stop_token stop);
    static void answerOnMessageThread (browser::ResourceAnswerFunction answer, std::optional<browser::BrowserResource> resource);

    const ReadFile readFile;
    std::mutex mutex;
    std::condition_variable_any jobQueued;
    std::deque<Job> jobs;
    std::jthread thread; // last: stopped and joined before the queue goes
};

} // namespace revura
