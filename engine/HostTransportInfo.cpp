/*
 * Turns the host play head's optional position into a HostTransportInfo, keeping each field's
 * default wherever the host leaves it unset.
 */
#include "HostTransportInfo.h"

#include <juce_audio_basics/juce_audio_basics.h>

namespace revura
{

HostTransportInfo readHostTransport (juce::AudioPlayHead* playHead) noexcept
{
    HostTransportInfo info;
    if (playHead == nullptr)
        return info;

    const auto position = playHead->getPosition();
    if (! position.hasValue())
        return info;

    if (const auto bpm = position->getBpm())
        info.bpm = *bpm;
    if (const auto ppq = position->getPpqPosition())
        info.ppqPosition = *ppq;
    // The playing flag is not optional in the position, so it is copied as reported.
    info.isPlaying = position->getIsPlaying();
    if (const auto signature = position->getTimeSignature())
    {
        info.timeSigNumerator = signature->numerator;
        info.timeSigDenominator = signature->denominator;
    }
    return info;
}

} // namespace revura
