#pragma once

#include "plugin/IntegrationAudioProcessor.h"
#include "plugin/editor/IntegrationAudioProcessorEditor.h"

#include <memory>
#include <string>
#include <vector>

namespace revura::test
{

/** A processor on a fresh data folder, with a recorder of every script published to the page
    through its event bus.
*/
struct ProcessorHarness
{
    struct Options
    {
        bool allowMonoLayout = false;
        bool persistState = true;
        bool clearGraphOnWebViewDestroy = false;
        /** What the processor's editors are made with (no size limits by default). */
        IntegrationAudioProcessorEditor::Configuration editor {};
        /** The editors of these tests never go on screen: they need no display. */
        bool editorNeedsDisplay = false;
    };

    ProcessorHarness();
    explicit ProcessorHarness (Options options);
    ~ProcessorHarness();

    static IntegrationAudioProcessor::Configuration makeConfiguration (const juce::File& dataDirectory, std::shared_ptr<EventBus> eventBus, Options options);

    /** The published scripts that call the given page function. */
    std::vector<std::string> scriptsCalling (const std::string& functionName) const;

    juce::File dataDirectory;
    std::shared_ptr<EventBus> eventBus = std::make_shared<EventBus>();
    std::vector<std::string> scripts;
    std::unique_ptr<IntegrationAudioProcessor> processor;
};

juce::File makeTemporaryFolder();

} // namespace revura::test
