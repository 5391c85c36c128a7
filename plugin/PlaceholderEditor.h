#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace revura
{

class IntegrationAudioProcessor;

/** A plain window of the processor's remembered size, shown until the page's editor exists.

    Threads: message thread.
*/
class PlaceholderEditor final : public juce::AudioProcessorEditor
{
public:
    explicit PlaceholderEditor (IntegrationAudioProcessor& processor);

    void paint (juce::Graphics& g) override;
};

} // namespace revura
