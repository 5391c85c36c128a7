#include "WavFile.h"

#include <limits>

namespace revura
{

std::unique_ptr<juce::AudioFormatWriter> createWavWriter (const juce::File& path, double sampleRate, unsigned numChannels, int bits)
{
    const auto bitsPerSample = bits == 24 || bits == 32 ? bits : 16;
    auto stream = std::make_unique<juce::FileOutputStream> (path);
    if (! stream->openedOk() || ! stream->setPosition (0) || stream->truncate().failed())
        return nullptr;
    std::unique_ptr<juce::AudioFormatWriter> writer (juce::WavAudioFormat().createWriterFor (stream.get(), sampleRate, numChannels, bitsPerSample, {}, 0));
    if (writer != nullptr)
        stream.release(); // the writer owns it now
    return writer;
}

juce::Result writeWavFile (const juce::File& path, StereoView view, double sampleRate, int bits)
{
    const auto channels = static_cast<unsigned> (view.numChannels());
    auto writer = createWavWriter (path, sampleRate, channels, bits);
    if (writer == nullptr)
        return juce::Result::fail ("Failed to create WAV writer");

    const float* channelData[] = { view.left, view.right };
    if (view.numFrames > static_cast<std::size_t> (std::numeric_limits<int>::max())
        || ! writer->writeFromFloatArrays (channelData, static_cast<int> (channels), static_cast<int> (view.numFrames)))
        return juce::Result::fail ("Failed to write audio frames");

    writer.reset(); // finishes the header
    return juce::Result::ok();
}

} // namespace revura
