#pragma once

#include <juce_core/juce_core.h>

#include <memory>
#include <stop_token>

namespace revura::bindings
{

/** Reads another stream until stop is requested, then fails every read (-1), so that a reader
    that loops over a large stream (a ZIP writer, a copy) gives up at its next read.

    Threads: the reading thread; stop may be requested from any thread.
*/
class StopAwareInputStream : public juce::InputStream
{
public:
    StopAwareInputStream (std::unique_ptr<juce::InputStream> source, std::stop_token stop);

    juce::int64 getTotalLength() override;
    bool isExhausted() override;
    int read (void* destination, int maxBytes) override;
    juce::int64 getPosition() override;
    bool setPosition (juce::int64 position) override;

private:
    std::unique_ptr<juce::InputStream> source;
    std::stop_token stop;
};

} // namespace revura::bindings
