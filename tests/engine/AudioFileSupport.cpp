/*
 * Builds audio files on disk for engine tests and reads them back. writeSparseFile writes a header
 * and extends the file with zeros, which take no room; writeSparseWav and the FLAC tests both rely
 * on it. flacHeader makes a stream-info header that claims any number of frames. readWav and
 * writeTestFile go through JUCE's audio formats, and TempFolder gives a folder that is removed
 * with its contents.
 */
#include "AudioFileSupport.h"

#include <filesystem>
#include <memory>

namespace revura::test
{

TempFolder::TempFolder()
    // A fresh name per folder: tests run in parallel processes, which would race for the next free one.
    : folder (juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("revura-engine-files-" + juce::Uuid().toDashedString()))
{
    folder.createDirectory();
}

TempFolder::~TempFolder()
{
    folder.deleteRecursively();
}

juce::File writeSparseWav (const juce::File& file, std::uint32_t frames)
{
    std::string header;
    const auto append = [&header] (std::uint32_t value, int count) {
        for (int i = 0; i < count; ++i)
            header.push_back (static_cast<char> ((value >> (8 * i)) & 0xff));
    };
    header += "RIFF";
    // The RIFF size counts everything after its own 8 bytes, which is 36 header bytes plus 4 per
    // frame: 1000 frames give 4036.
    append (36 + frames * 4, 4);
    header += "WAVEfmt ";
    append (16, 4);
    append (1, 2);         // PCM
    append (2, 2);         // channels
    append (44100, 4);     // rate
    append (44100 * 4, 4); // bytes per second
    append (4, 2);         // bytes per frame
    append (16, 2);        // bits
    header += "data";
    append (frames * 4, 4);

    // The data is the zeros added by the resize, which read as silence. The sum is taken in
    // uintmax_t, so the header's 44 bytes are added on top of frames * 4.
    return writeSparseFile (file, header, header.size() + std::uintmax_t { frames } * 4);
}

std::string flacHeader (std::uint64_t frames)
{
    std::string flac = "fLaC";
    flac += static_cast<char> (0x80); // the last metadata block: stream info, 34 bytes
    flac += std::string ("\0\0\x22", 3);
    flac += std::string ("\x10\0\x10\0", 4); // block sizes 4,096
    flac += std::string (6, '\0');             // frame sizes unknown
    // The sample rate takes the top 20 bits and the frame count the lowest bits, which it must fit
    // below bit 36 to keep clear of the fields above. The loop then emits the 64 bits most
    // significant byte first.
    const std::uint64_t info = (std::uint64_t (44100) << 44) | (std::uint64_t (1) << 41) | (std::uint64_t (15) << 36) | frames;
    for (int i = 7; i >= 0; --i)
        flac += static_cast<char> ((info >> (8 * i)) & 0xff);
    flac += std::string (16, '\0'); // no MD5
    return flac;
}

juce::File writeSparseFile (const juce::File& file, const std::string& head, std::uintmax_t size)
{
    // An empty head only creates the file; the resize then supplies every byte.
    if (head.empty())
        file.create();
    else
        file.replaceWithData (head.data(), head.size());
    std::filesystem::resize_file (file.getFullPathName().toStdString(), size);
    return file;
}

ReadBack readWav (const juce::File& file)
{
    ReadBack result;
    juce::WavAudioFormat wav;
    // The reader takes ownership of the stream. A null reader, as for a file that is not WAV,
    // leaves the result at its defaults.
    std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (file.createInputStream().release(), true));
    if (reader == nullptr)
        return result;
    result.sampleRate = reader->sampleRate;
    result.numChannels = static_cast<int> (reader->numChannels);
    result.bitsPerSample = static_cast<int> (reader->bitsPerSample);
    result.samples.setSize (result.numChannels, static_cast<int> (reader->lengthInSamples));
    reader->read (&result.samples, 0, result.samples.getNumSamples(), 0, true, true);
    return result;
}

void writeTestFile (juce::AudioFormat& format, const juce::File& file, double sampleRate, int channels, int frames,
                    const std::function<float (int, int)>& sample, int bits)
{
    juce::AudioBuffer<float> buffer (channels, frames);
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < frames; ++i)
            buffer.setSample (c, i, sample (c, i));

    // Deleting first keeps the new stream from writing after the old contents.
    file.deleteFile();
    auto stream = file.createOutputStream();
    std::unique_ptr<juce::AudioFormatWriter> writer (
        format.createWriterFor (stream.get(), sampleRate, static_cast<unsigned> (channels), bits, {}, format.getQualityOptions().isEmpty() ? 0 : 5));
    if (writer != nullptr)
    {
        // Once the writer exists it owns the stream, so the pointer lets go. If creation fails,
        // the stream is deleted here and no samples are written.
        stream.release();
        writer->writeFromAudioSampleBuffer (buffer, 0, frames);
    }
}

} // namespace revura::test
