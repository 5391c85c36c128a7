#pragma once

#include "elem/OnsetDetector.h"
#include "elem/RealFft.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace elem
{

/**
    Time stretch of a multichannel stream by a phase vocoder: frames of about 85 ms (4096 frames
    at 44.1 and 48 kHz) under a Hann window, a quarter frame apart on the output side and
    1 / ratio of that apart on the input side, single-precision FFTW transforms. The frame is
    long enough to tell partials about 30 Hz apart (2.9 bins) from each other.

    Each channel keeps its own phases: phases are locked around the channel's spectral peaks
    (every local maximum over its two neighbours, from the lowest bins up), each peak's phase
    advancing at the peak's measured frequency and the bins around it keeping their phase
    offsets to it. Channels that differ (other notes, opposite phase) keep their own pitch; the
    same channels come out the same. A peak's frequency is taken from its magnitude's shape
    first and then made exact by its phase change, so that the phase change is read right even
    when the analysis hop is longer than half a frame.

    Percussive starts are found in the input as it arrives (OnsetDetector) and played without
    stretching: the frames that cover a start are copied unchanged, at the same step on both
    sides, so the attack comes out as sharp as it went in, at its scheduled time; the stretch
    those frames skipped is made up in the frames after them. A stream's first frame counts as
    such a start, so a note begins exactly as the source does.

    The stream is pulled from a source (source(channels, n) writes the next n frames into each
    of the channels) from its first frame on: restart() starts a new stream whose output frame 0
    is the source's frame 0. Work comes in steps of about equal cost (per channel: the forward
    transform, the peaks and their phases, the rotation, the inverse transform); render() runs
    as many steps as the output it takes pays for, so the work is spread evenly over blocks
    instead of done a frame at a time, and priming (the steps until output can start) can be
    spread over blocks too.

    Threads: constructed on the message thread (FFTW plans are made once per size, every buffer
    here); afterwards used by one audio thread, without allocating, freeing or locking.
*/
class SpectralStretcher
{
public:
    /** Output duration per input duration; ratios beyond are held here. */
    static constexpr double minimumTimeRatio = 1.0 / 128.0;
    static constexpr double maximumTimeRatio = 128.0;

    /** maximumLead: how far (in input frames) ahead of the input position scheduled for an
        output frame the analysed frames may reach. A larger lead finds starts earlier at high speeds;
        owners that hold the input in a fixed delay pass a smaller one. 0 picks two frames; a
        smaller lead is raised to a frame and the onset detector's delay (copied frames may run
        half a frame ahead of their schedule and read half a frame on). */
    SpectralStretcher(std::size_t numChannels, double sampleRate, std::size_t maximumLead = 0);

    /** The frame at a sample rate: about 85 ms. */
    static std::size_t frameSizeFor(double sampleRate) noexcept;

    /** The lead a stretcher made with `maximumLead` keeps, at a frame size. */
    static std::size_t leadFor(std::size_t frameSize, std::size_t maximumLead) noexcept;

    /** The most input frames past the scheduled position a stretcher made with `maximumLead`
        may read (maximumReadAhead()), at a frame size. */
    static std::size_t readAheadFor(std::size_t frameSize, std::size_t maximumLead) noexcept;

    /** The heap a stretcher of `numChannels` made with `maximumLead` takes, its FFT plans (made
        once per size for the process) left out. */
    static std::size_t bytesFor(std::size_t numChannels, double sampleRate, std::size_t maximumLead) noexcept;

    std::size_t numChannels() const noexcept { return channels; }
    std::size_t frameSize() const noexcept { return fftSize; }
    std::size_t hopSize() const noexcept { return hop; }
    std::size_t maximumLead() const noexcept { return lead; }

    /** How far (in input frames) past the input position scheduled for an output frame the
        source may be read: the lead, a start's half frame and the onset detector's delay. */
    std::size_t maximumReadAhead() const noexcept;

    /** Audio thread: output duration per input duration from the next frame on. */
    void setTimeRatio(double ratio) noexcept;

    /** Audio thread: forgets the stream; the next one is primed from its first frame. */
    void restart() noexcept;

    /** Steps of work until output can start; 0 when primed. */
    std::size_t primingWork() const noexcept;
    bool isPrimed() const noexcept { return primed; }

    /** Audio thread: runs at most budget steps of priming; true when primed. */
    template <typename Source>
    bool prime(Source&& source, std::size_t budget) noexcept
    {
        for (; budget > 0 && ! isPrimed(); --budget)
            step(source);
        return isPrimed();
    }

    /** Audio thread: n output frames into out[0..numChannels()). */
    template <typename Source>
    void render(Source&& source, float* const* out, std::size_t n) noexcept
    {
        prime(source, static_cast<std::size_t>(-1));
        credit = std::min(credit + static_cast<double>(n) * static_cast<double>(stepsPerFrame) / static_cast<double>(hop),
                          2.0 * static_cast<double>(stepsPerFrame));
        for (; credit >= 1.0 && roomToWork(); credit -= 1.0)
            step(source);
        for (std::size_t done = 0; done < n;)
        {
            // Only when the steps paid for fell behind (a jump of the ratio, a huge block).
            while (ready() == 0)
                step(source);
            auto const frames = std::min<std::size_t>(n - done, static_cast<std::size_t>(ready()));
            takeOutput(out, done, frames);
            done += frames;
        }
    }

private:
    enum class FrameKind
    {
        stretched, // phase vocoder
        copied     // covers a start: passed through unchanged
    };

    template <typename Source>
    void step(Source& source) noexcept
    {
        for (auto wanted = inputWanted(); inputEnd < wanted; )
        {
            auto const frames = static_cast<std::size_t>(std::min<std::int64_t>(wanted - inputEnd, static_cast<std::int64_t>(chunk)));
            source(chunkPointers.data(), frames);
            takeInput(frames);
            wanted = inputWanted();
        }
        runStep();
    }

    /** Input the current step needs read, as an end position of the stream. */
    std::int64_t inputWanted() noexcept;
    void takeInput(std::size_t frames) noexcept;
    void runStep() noexcept;
    std::int64_t nominalAnalysis() const noexcept;
    bool copyRunFits(std::int64_t analysis, std::int64_t until) const noexcept;

    /** How a start is copied: frames in the run (0: not by this frame), the first frame's
        analysis centre, and the copyUntil that ends the run. */
    struct CopyRun
    {
        std::int64_t analysis = 0;
        std::int64_t until = 0;
        std::int64_t frames = 0;
    };
    CopyRun planCopyRun(std::int64_t start) const noexcept;
    std::int64_t attackStart(std::int64_t reported) const noexcept;
    void planFrame() noexcept;
    void analyse(std::size_t channel) noexcept;
    /** The rotations of one part of the channel's peaks (the first part finds them). */
    void findRotations(std::size_t channel, bool firstPart) noexcept;
    std::size_t findPeaks() noexcept;
    void rotate(std::size_t channel) noexcept;
    /** Gives each peak's lobe, where it reaches into its neighbours' regions, its own rotation. */
    void rotateNeighbourLobes() noexcept;
    /** Each peak's own partial, its neighbours' lobes taken out of the bins around it. */
    void separatePeaks() noexcept;
    /** Evens out the level of the parts of a stretched frame whose phases do not carry on from
        the previous frame's (noise): their overlap-add sums powers rather than amplitudes. */
    void keepIncoherentLevel(std::size_t channel) noexcept;
    void synthesise(std::size_t channel) noexcept;
    void finishFrame() noexcept;

    std::int64_t ready() const noexcept;
    bool roomToWork() const noexcept;
    void takeOutput(float* const* out, std::size_t offset, std::size_t frames) noexcept;

    std::size_t const channels;
    std::size_t const fftSize;
    std::size_t const hop;
    std::size_t const bins;
    std::size_t const stepsPerFrame;
    std::size_t const lead;
    std::size_t const chunk;
    RealFft fft;

    // Constant tables.
    AlignedFloats analysisWindow, synthesisWindow; // the synthesis one carries the overlap-add gain
    AlignedFloats rotationRe, rotationIm;          // exp(-2 pi i k / fftSize)
    // Of two windowed frames j hops apart with the same steady sound, the products' sum re one
    // frame's own (j = 0..3): how much of the overlap-add's level comes from their coherence.
    double overlapShare[4] = {};

    // Input: a ring per channel, indexed by stream position, and the source's chunk.
    std::size_t inputMask;
    std::vector<AlignedFloats> input;
    std::vector<AlignedFloats> chunkBuffers;
    std::vector<float*> chunkPointers;
    OnsetDetector onsets;

    // The spectrum of the frame in progress (of one channel at a time), and per channel what
    // the next frame needs of it: the previous frame's input spectrum and what was made of it
    // (its output spectrum).
    AlignedFloats time;
    AlignedFloats work; // the transforms' own
    AlignedFloats spectrumRe, spectrumIm;
    std::vector<AlignedFloats> previousRe, previousIm;
    std::vector<AlignedFloats> previousOutRe, previousOutIm;
    AlignedFloats power;              // of the channel being locked
    AlignedFloats rotateRe, rotateIm; // per bin, the rotation its peak sets
    std::vector<std::uint32_t> peaks;
    // Per peak: its rotation, its frequency's offset from its bin, its partial's value at its
    // bin, and how far the bins beside it are from that partial's lobe.
    AlignedFloats peakRotateRe, peakRotateIm, peakOffset, peakRe, peakIm, peakMisfit;
    std::size_t numPeaks = 0;    // of the channel being locked
    float separatedPower = 0.0f; // peaks below this are not separated from their neighbours
    std::size_t regionStart = 0; // the first bin whose rotation is not yet set

    // Output: an overlap-add ring per channel, indexed by output position.
    std::size_t outputMask;
    std::vector<AlignedFloats> output;

    double ratio = 1.0;
    double credit = 0.0;
    std::int64_t inputEnd = 0;
    std::int64_t outputPosition = 0; // next frame to hand out
    std::int64_t readyEnd = 0;       // output before this is complete
    // Where the stream's first sound is due in the output (unknown: the largest position): the
    // windows' smear of it before then is faded out.
    std::int64_t firstSoundDue = 0;

    // The frame in progress and the schedule.
    std::size_t stepIndex = 0;
    bool planned = false;
    FrameKind kind = FrameKind::copied;
    std::int64_t frameCentre = 0;      // output position of the frame's centre
    std::int64_t analysisCentre = 0;   // input position of the frame's centre
    std::int64_t previousAnalysis = 0; // of the previous frame
    double scheduled = 0.0;            // input position scheduled for frameCentre
    double previousScheduled = 0.0;
    std::int64_t analysisHop = 1;
    std::int64_t copyUntil = 0; // frames whose window starts at or before this are copied
    std::int64_t resumeAfter = 0; // the first frame after a short run is centred no earlier
    bool first = true;
    std::size_t frameIndex = 0;
    std::size_t primingFrames = 0;
    bool primed = false;
};

} // namespace elem
