#pragma once

#include <juce_core/juce_core.h>

#include <memory>
#include <mutex>
#include <optional>

namespace revura::bindings
{

/** The unpacking of one downloaded preset archive, shared by every install request that joined
    the same download.

    The downloader answers every request that joined a download, one after the other. The first
    answer unpacks the archive (and removes it when that worked); the others get the same outcome
    instead of finding the archive gone. Requests join while their archive's unpacking is still
    to come; once it has happened, or the download failed, the next request starts afresh.

    @code
    auto unpack = SharedPresetUnpack::join (archive, destination);   // when the request is made
    ...
    if (! unpack->unpackOnce()) reply ("failed to unzip");            // in the download's success
    @endcode

    Threads: join on the message thread; unpackOnce and abandon on download threads.
*/
class SharedPresetUnpack
{
public:
    /** The pending unpacking of `archive` into `destination`, or a new one. */
    static std::shared_ptr<SharedPresetUnpack> join (const juce::File& archive, const juce::File& destination);

    /** Unpacks on the first call; every later call gives the first call's outcome, unless a later
        download has since brought the archive back after a successful unpacking.
    */
    bool unpackOnce();

    /** The download failed: requests made from now on start a new unpacking. */
    void abandon();

    SharedPresetUnpack (juce::File archive, juce::File destination);

private:
    void forget();

    const juce::File archive;
    const juce::File destination;
    std::mutex mutex;
    std::optional<bool> outcome;
};

} // namespace revura::bindings
