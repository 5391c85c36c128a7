/*
 * Wraps an owned input stream so that a requested stop ends reading: read returns -1 once a stop
 * is requested, and the other calls pass straight to the source.
 */
#include "StopAwareInputStream.h"

namespace revura::bindings
{

StopAwareInputStream::StopAwareInputStream (std::unique_ptr<juce::InputStream> sourceIn, std::stop_token stopIn)
    : source (std::move (sourceIn)),
      stop (std::move (stopIn))
{
}

juce::int64 StopAwareInputStream::getTotalLength()
{
    return source->getTotalLength();
}

bool StopAwareInputStream::isExhausted()
{
    // While a stop is requested this answers false whatever the source holds; reading then ends
    // through read's -1.
    return ! stop.stop_requested() && source->isExhausted();
}

int StopAwareInputStream::read (void* destination, int maxBytes)
{
    if (stop.stop_requested())
        return -1;
    return source->read (destination, maxBytes);
}

juce::int64 StopAwareInputStream::getPosition()
{
    return source->getPosition();
}

bool StopAwareInputStream::setPosition (juce::int64 position)
{
    return source->setPosition (position);
}

} // namespace revura::bindings
