#pragma once

#include "ObservedBrowserView.h"

#include "engine/ElementaryAudioEngine.h"
#include "engine/HostTransportInfo.h"
#include "engine/Runtime.h"
#include "plugin/webview/WebView.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <memory>
#include <string>
#include <vector>

namespace revura::test
{

/** A play head that reports a fixed position, or none. */
struct FixedPlayHead : juce::AudioPlayHead
{
    juce::Optional<PositionInfo> position;
    juce::Optional<PositionInfo> getPosition() const override { return position; }
};

/** A runtime carrying the program's node types (as a rebuild registers them), rendered chunk
    by chunk with a transport record and two host input channels. */
struct GraphRenderer
{
    GraphRenderer (double sampleRate = 48000.0, int blockSize = 512);

    int apply (const std::string& json);

    /** Renders `numSamples` in chunks of the block size; returns two output channels. The host
        inputs, when given, are read from offset 0 of these vectors. */
    std::vector<std::vector<float>> render (std::size_t numSamples, HostTransportInfo* transport,
                                            const std::vector<std::vector<float>>& inputs = {});

    Runtime<float> runtime;
    int blockSize;
};

/** An engine on a web view whose page is a headless view recording every evaluated script. */
struct EngineHarness
{
    EngineHarness();
    ~EngineHarness();

    /** Scripts that call the given page function, in order. */
    std::vector<std::string> scriptsCalling (const std::string& functionName) const;
    /** The argument text of the last call of the page function ("" when none). */
    std::string lastArgumentOf (const std::string& functionName) const;

    /** Renders one stereo host block with the given MIDI; returns the block. */
    juce::AudioBuffer<float> processBlock (int numSamples, juce::MidiBuffer midi = {}, juce::AudioPlayHead* playHead = nullptr,
                                           ElementaryAudioEngine::MainBusChannels channels = { 2, 2 });

    WebView webView { "/tmp/revura-engine-tests/profile", "Revura Engine Test", "0.9.0" };
    ObservedBrowserView::Scripts scripts = std::make_shared<std::vector<std::string>>();
    std::unique_ptr<ElementaryAudioEngine> engine;
};

/** A batch that plays a constant on both output channels (roots 1 and 2 without fades). */
std::string constantGraph (double value, int idBase = 100);

/** MIDI voices: a sine per voice at the note's frequency times its velocity, summed to root 1. */
std::string midiSineGraph();

} // namespace revura::test
