#include "WavFile.h"

#include <limits>

namespace revura
{

bool WavFileWriter::finish()
{
    // The writer writes its header when flushed; closing writes the same header again, so what
    // the file stream reports after the flush is what the finished file will hold.
    const auto written = writer->flush();
    file->flush();
    const auto ok = written && file->getStatus().wasOk();
    writer.reset();
    file = nullptr;
    return ok;
}

WavFileWriter createWavWriter (const juce::File& path, double sampleRate, unsigned numChannels, int bits)
{
    const auto bitsPerSample = bits == 24 || bits == 32 ? bits : 16;
    auto stream = std::make_unique<juce::FileOutputStream> (path);
    if (! stream->openedOk() || ! stream->setPosition (0) || stream->truncate().failed())
        return {};
    std::unique_ptr<juce::AudioFormatWriter> writer (juce::WavAudioFormat().createWriterFor (stream.get(), sampleRate, numChannels, bitsPerSample, {}, 0));
    if (writer == nullptr)
        return {};
    return { std::move (writer), stream.release() }; // the writer owns the stream now
}

juce::Result writeWavFile (const juce::File& path, StereoView view, double sampleRate, int bits)
{
    const auto channels = static_cast<unsigned> (view.numChannels());
    auto wav = createWavWriter (path, sampleRate, channels, bits);
    if (! wav)
        return juce::Result::fail ("Failed to create WAV writer");

    const float* channelData[] = { view.left, view.right };
    if (view.numFrames > static_cast<std::size_t> (std::numeric_limits<int>::max())
        || ! wav.writer->writeFromFloatArrays (channelData, static_cast<int> (channels), static_cast<int> (view.numFrames))
        || ! wav.finish())
        return juce::Result::fail ("Failed to write audio frames");
    return juce::Result::ok();
}

} // namespace revura
