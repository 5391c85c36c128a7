// stretch-render: plays a WAV file through the stretched sample sequences (the runtime's
// "mc.sampleseq2", or with --engine the engine's "revura::sample_seq_stretch") and writes what
// they make of it, so that their pitch, level and timing can be measured from outside.

#include "Arguments.h"
#include "Renders.h"

#include "engine/offline/AudioDecoding.h"
#include "engine/offline/WavFile.h"

#include <iostream>
#include <string>
#include <vector>

namespace
{
using namespace revura;
using namespace revura::stretchrender;

// Prints the message with the program's name to stderr and returns the exit status 1.
int fail (const std::string& message)
{
    std::cerr << "stretch-render: " << message << '\n';
    return 1;
}

// Reads and decodes the input, renders it through the sequence the arguments choose, and writes
// the result. Each failure returns 1 with a message that names the file or the render error.
int run (const Arguments& arguments)
{
    std::error_code openError;
    files::RegularFile file (arguments.input, openError);
    if (openError)
        return fail ("cannot read " + arguments.input.string() + ": " + openError.message());
    auto decoded = decodeAudioResource (std::move (file), DecodeRequest {});
    if (const auto* error = std::get_if<std::string> (&decoded))
        return fail ("cannot read " + arguments.input.string() + ": " + *error);
    const auto& samples = std::get<DecodedSamples> (decoded);
    // A decoded file with no channels or no frames is refused before rendering.
    if (samples.audio.numChannels == 0 || samples.audio.numFrames == 0)
        return fail (arguments.input.string() + " holds no audio");

    const auto rendered = arguments.engine ? renderEngineSequence (samples.audio, samples.sampleRate, arguments.ratio, arguments.semitones)
                                           : renderSampleSequence (samples.audio, samples.sampleRate, arguments.ratio, arguments.semitones);
    if (const auto* error = std::get_if<std::string> (&rendered))
        return fail (*error);
    const auto& audio = std::get<PlanarAudio> (rendered);
    // A mono render is written with its one channel on both sides; channels past the second are
    // not written.
    const StereoView view { audio.channel (0), audio.channel (audio.numChannels > 1 ? 1 : 0), audio.numFrames };
    // The output path is made absolute before it becomes a juce::File, and the file is written at
    // the input's sample rate.
    const auto written = writeWavFile (juce::File (juce::String (std::filesystem::absolute (arguments.output).string())), view, samples.sampleRate, 32);
    if (written.failed())
        return fail ("cannot write " + arguments.output.string() + ": " + written.getErrorMessage().toStdString());
    return 0;
}
} // namespace

int main (int argc, char** argv)
{
    // argv[0] is skipped, and a parse error is printed together with the usage line.
    const auto parsed = parseArguments (std::vector<std::string> (argv + 1, argv + argc));
    if (const auto* error = std::get_if<std::string> (&parsed))
        return fail (*error + " (" + usage + ")");
    return run (std::get<Arguments> (parsed));
}
