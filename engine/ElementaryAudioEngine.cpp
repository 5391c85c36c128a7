#include "ElementaryAudioEngine.h"

namespace revura
{

ElementaryAudioEngine::ElementaryAudioEngine (WebView& webViewIn)
    : webView (webViewIn)
{
}

ElementaryAudioEngine::~ElementaryAudioEngine() = default;

void ElementaryAudioEngine::prepare (double sampleRateIn, std::int32_t blockSizeIn)
{
    sampleRate = sampleRateIn;
    blockSize = blockSizeIn;
}

void ElementaryAudioEngine::process (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi, juce::AudioPlayHead*, MainBusChannels) noexcept
{
    // Without a runtime the block is silent and its MIDI goes nowhere.
    buffer.clear();
    midi.clear();
}

void ElementaryAudioEngine::rebuildElemRuntime (const std::string&, bool)
{
}

void ElementaryAudioEngine::pumpOutgoingEvents()
{
}

std::int32_t ElementaryAudioEngine::applyInstructions (const std::string&)
{
    return -1;
}

void ElementaryAudioEngine::addAudioResource (const std::string&, StereoView)
{
}

bool ElementaryAudioEngine::hasAudioResource (const std::string&) const
{
    return false;
}

std::optional<double> ElementaryAudioEngine::getAudioResourceDuration (const std::string&) const
{
    return std::nullopt;
}

void ElementaryAudioEngine::pruneAudioResources()
{
}

void ElementaryAudioEngine::resetRuntime()
{
}

std::set<std::int32_t> ElementaryAudioEngine::gcRuntime()
{
    return {};
}

} // namespace revura
