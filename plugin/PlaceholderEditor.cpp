/*
 * Shows a black window sized from the processor's remembered editor bounds, with no page and no
 * connections of its own.
 */
#include "PlaceholderEditor.h"

#include "IntegrationAudioProcessor.h"

namespace revura
{

PlaceholderEditor::PlaceholderEditor (IntegrationAudioProcessor& processor)
    : juce::AudioProcessorEditor (processor)
{
    setSize (processor.editorBounds.getWidth(), processor.editorBounds.getHeight());
}

void PlaceholderEditor::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colours::black);
}

} // namespace revura
