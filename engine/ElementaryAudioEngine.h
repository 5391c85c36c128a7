#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <set>
#include <string>

namespace juce
{
class AudioPlayHead;
}

namespace revura
{

class WebView;

/** The processor's audio engine: it owns the audio-graph runtimes and renders the host's blocks.

    This build has no audio-graph runtime yet, so the engine always behaves as an engine without
    a runtime: it renders silence, discards the host's MIDI, answers instruction batches with -1
    ("no runtime") and holds no audio resources.

    Threads: process on the host's audio thread (no lock, no allocation); everything else on the
    message thread, except the resource operations, which pool workers may call.
*/
class ElementaryAudioEngine
{
public:
    /** The channel counts of the processor's main input and output buses (0 where none). */
    struct MainBusChannels
    {
        int inputs = 0;
        int outputs = 0;
    };

    /** Two channels of audio owned by the caller, read while addAudioResource runs. */
    struct StereoView
    {
        const float* left = nullptr;
        const float* right = nullptr;
        std::size_t numFrames = 0;
    };

    explicit ElementaryAudioEngine (WebView& webView);
    ~ElementaryAudioEngine();

    ElementaryAudioEngine (const ElementaryAudioEngine&) = delete;
    ElementaryAudioEngine& operator= (const ElementaryAudioEngine&) = delete;

    void prepare (double sampleRate, std::int32_t blockSize);
    void process (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi, juce::AudioPlayHead* playHead, MainBusChannels channels) noexcept;

    void rebuildElemRuntime (const std::string& storedInstructions, bool webViewPresent);
    void pumpOutgoingEvents();

    /** The runtime's result code for the batch; -1 when there is no runtime. */
    std::int32_t applyInstructions (const std::string& json);

    void addAudioResource (const std::string& name, StereoView audio);
    bool hasAudioResource (const std::string& name) const;
    std::optional<double> getAudioResourceDuration (const std::string& name) const;
    void pruneAudioResources();
    void resetRuntime();
    std::set<std::int32_t> gcRuntime();

    double getSampleRate() const noexcept { return sampleRate; }
    std::int32_t getBlockSize() const noexcept { return blockSize; }

private:
    WebView& webView;
    double sampleRate = 0.0;
    std::int32_t blockSize = 0;
};

} // namespace revura
