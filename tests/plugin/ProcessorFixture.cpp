/*
 * Sets up each processor test on its own temporary folder and records every script the processor
 * publishes to the page. The harness subscribes a recorder to a fresh event bus and then builds
 * the processor with a configuration that carries that bus and a data folder two levels inside the
 * temporary folder. On destruction it destroys the processor first and then removes the whole
 * temporary folder. scriptsCalling filters the recording down to the scripts that call one page
 * function.
 */
#include "ProcessorFixture.h"

#include "bindings/BindSharedMethods.h"
#include "plugin/editor/IntegrationAudioProcessorEditor.h"

#include <cstdlib>
#include <stdexcept>
#include <string>

namespace revura::test
{

juce::File makeTemporaryFolder()
{
    // Named and made in one step: test processes running side by side never get one folder (a
    // free name looked up first could be taken by another before it was made, and removed by it).
    auto pattern = (juce::File::getSpecialLocation (juce::File::tempDirectory).getFullPathName() + "/revura-processor-XXXXXX").toStdString();
    // mkdtemp replaces the trailing XXXXXX in place, so pattern then holds the created path. It
    // returns null on failure, which is turned into an exception.
    if (::mkdtemp (pattern.data()) == nullptr)
        throw std::runtime_error ("cannot create a temporary folder");
    return juce::File (pattern);
}

IntegrationAudioProcessor::Configuration ProcessorHarness::makeConfiguration (const juce::File& dataDirectory, std::shared_ptr<EventBus> eventBus, Options options)
{
    IntegrationAudioProcessor::Configuration configuration;
    configuration.eventBus = std::move (eventBus);
    configuration.persistState = options.persistState;
    configuration.dataDirectory = dataDirectory;
    configuration.pluginName = "Revura Plugin Test";
    configuration.pluginVersion = "0.9.0";
    // The editor configuration is captured by value, so each editor the processor asks for is
    // built with the Options given to the harness.
    configuration.editorFactory = [editor = options.editor] (IntegrationAudioProcessor& p) { return new IntegrationAudioProcessorEditor (p, editor); };
    configuration.sharedWebViewBindings = bindings::bindSharedMethods;
    configuration.allowMonoLayout = options.allowMonoLayout;
    configuration.editorNeedsDisplay = options.editorNeedsDisplay;
    configuration.clearGraphOnWebViewDestroy = options.clearGraphOnWebViewDestroy;
    return configuration;
}

ProcessorHarness::ProcessorHarness() : ProcessorHarness (Options {}) {}

ProcessorHarness::ProcessorHarness (Options options)
    : dataDirectory (makeTemporaryFolder().getChildFile ("Revura").getChildFile ("Test"))
{
    // This runs before the processor is built, so scripts published during construction are
    // recorded too. A published value that is not a std::string makes any_cast throw.
    eventBus->subscribe ("javascript-eval-requested", [this] (const std::any& value) {
        scripts.push_back (std::any_cast<std::string> (value));
        return EventBus::ObserverStatus::keep;
    });
    processor = std::make_unique<IntegrationAudioProcessor> (makeConfiguration (dataDirectory, eventBus, options));
}

ProcessorHarness::~ProcessorHarness()
{
    // The folder is deleted in the destructor body, before members are destroyed, so the processor
    // has to be reset explicitly here to be gone before its data folder is.
    processor.reset();
    // dataDirectory is <temp>/Revura/Test, so two parents up is the folder from
    // makeTemporaryFolder.
    dataDirectory.getParentDirectory().getParentDirectory().deleteRecursively();
}

std::vector<std::string> ProcessorHarness::scriptsCalling (const std::string& functionName) const
{
    std::vector<std::string> found;
    for (const auto& script : scripts)
        if (script.find ("globalThis." + functionName + "(") != std::string::npos)
            found.push_back (script);
    return found;
}

} // namespace revura::test
