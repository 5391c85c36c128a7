/*
 * Turns a finished take into a file on the capture node's writer thread. trimmedTakeLength picks
 * how many frames to keep from the tempo and the beat lengths, and captureWriteJob normalises,
 * writes and announces them. The completion record is the only state shared with the message
 * thread; it is set under its mutex, and only once the file has been written.
 */
#include "CaptureTake.h"

#include "engine/offline/WavFile.h"
#include "plugin/logging/Logging.h"
#include "plugin/webview/UserAudioFolder.h"

#include <algorithm>
#include <cmath>

namespace revura
{

std::size_t trimmedTakeLength (std::size_t frames, double bpm, double sampleRate, std::vector<double> quantizationBeats)
{
    if (frames < 1)
        return 0;
    // `! (bpm > 0.0)` also rejects a NaN tempo, which `bpm <= 0.0` would let through.
    if (quantizationBeats.empty() || ! (bpm > 0.0))
        return frames;
    if (std::any_of (quantizationBeats.begin(), quantizationBeats.end(), [] (double beats) { return beats < 0.0; }))
        return frames;

    std::sort (quantizationBeats.begin(), quantizationBeats.end());
    const auto beatsPerSecond = bpm / 60.0;
    const auto takeBeats = static_cast<double> (frames) / sampleRate * beatsPerSecond;
    // Example: 100,000 frames at 48,000 Hz and 120 bpm make 2 beats per second and about 4.17
    // beats. With lengths {1, 2, 4, 8}, upper_bound finds 8, its predecessor is 4, and 4 / 2 *
    // 48,000 keeps 96,000 frames.
    const auto firstLonger = std::upper_bound (quantizationBeats.begin(), quantizationBeats.end(), takeBeats);
    // Every length is longer than the take, so none fits.
    if (firstLonger == quantizationBeats.begin())
        return frames;
    return static_cast<std::size_t> (*std::prev (firstLonger) / beatsPerSecond * sampleRate);
}

void captureWriteJob (CaptureTake take, const std::string& path, double bpm, std::vector<double> quantizationBeats,
                      double sampleRate, CaptureCompletion& completion)
{
    if (take.empty() || take.front().empty())
        return;

    // Captured takes are always stereo files: a one-channel take is written on both sides.
    if (take.size() == 1)
        take.push_back (take.front());
    const auto& left = take[0];
    const auto& right = take[1];
    // The cut is measured on the left channel. Taking the smaller with both channel lengths keeps
    // the loops below inside each vector.
    const auto frames = std::min (trimmedTakeLength (left.size(), bpm, sampleRate, std::move (quantizationBeats)),
                                  std::min (left.size(), right.size()));

    float peak = 0.0f;
    for (std::size_t i = 0; i < frames; ++i)
        peak = std::max ({ peak, std::abs (left[i]), std::abs (right[i]) });
    // The floor keeps an all-zero take from dividing by zero; such a take is written unchanged.
    const auto factor = 1.0f / std::max (peak, 1.1920929e-7f);
    for (std::size_t c = 0; c < 2; ++c)
        for (std::size_t i = 0; i < frames; ++i)
            take[c][i] *= factor;

    const auto file = juce::File (juce::String::fromUTF8 (path.c_str()));
    if (const auto written = writeWavFile (file, { left.data(), right.data(), frames }, sampleRate, 16); written.failed())
    {
        logError ("Failed to write the captured take " + path + ": " + written.getErrorMessage().toStdString());
        return;
    }
    makeUserAudioFilePrivate (file);

    const std::lock_guard lock (completion.mutex);
    // The duration follows the trimmed frames: 96,000 frames at 48,000 Hz give 2,000 ms.
    completion.waiting = CaptureCompletion::File { path, static_cast<double> (frames) / sampleRate * 1000.0 };
}

} // namespace revura
