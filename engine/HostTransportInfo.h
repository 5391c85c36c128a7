#pragma once

#include <cstdint>

namespace juce
{
class AudioPlayHead;
}

namespace revura
{

/** The host's transport at the start of the chunk being rendered. The engine reads it once per
    host block, advances ppqPosition after each chunk and passes a pointer to it as the block
    context's user data. Its default values are what a host that reports nothing gets.
*/
struct HostTransportInfo
{
    double bpm = 120.0;
    double ppqPosition = 0.0;
    bool isPlaying = false;
    std::int32_t timeSigNumerator = 4;
    std::int32_t timeSigDenominator = 4;
};

/** The play head's position, field by field falling back to the defaults; the defaults alone
    without a play head or a position. A tempo of 0 or below is passed on as it is.
    Audio thread; allocates nothing.
*/
HostTransportInfo readHostTransport (juce::AudioPlayHead* playHead) noexcept;

} // namespace revura
