#pragma once

#include <cstddef>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace revura
{

/** The audio of one captured take, one vector per channel. */
using CaptureTake = std::vector<std::vector<float>>;

/** A written take waiting to be announced to the page. Threads: set by the capture node's
    writer thread, taken by the message thread, both under the mutex. */
struct CaptureCompletion
{
    struct File
    {
        std::string path;
        double durationMs = 0.0;
    };

    std::mutex mutex;
    std::optional<File> waiting;
};

/** The length of a take of `frames` cut to the longest of the beat lengths that fits it, at the
    tempo and rate given. The take stays whole when no length fits, when the list is empty or
    holds a negative length, or when the tempo is not positive. */
std::size_t trimmedTakeLength (std::size_t frames, double bpm, double sampleRate, std::vector<double> quantizationBeats);

/** What a capture node's writer thread does with a finished take: cut it, peak-normalise its
    first two channels (one channel is written on both sides), write them as a 16-bit stereo WAV
    file at path, readable by its owner only, and on success leave the file in the completion
    record for the message thread. A take that cannot be written is logged and dropped. */
void captureWriteJob (CaptureTake take, const std::string& path, double bpm, std::vector<double> quantizationBeats,
                      double sampleRate, CaptureCompletion& completion);

} // namespace revura
