#include "elem/SpectralStretcher.h"

#include "elem/FourFloats.h"

#include <bit>
#include <cmath>
#include <limits>
#include <numbers>

namespace elem
{
namespace
{
/** How far behind its schedule the analysis may fall (in input frames), in frames. */
constexpr std::size_t maximumLagFrames = 1;

/** Of a drift from the schedule, the share still left in the next frame. */
constexpr double driftKept = 0.75;

constexpr float tinyPower = 1.0e-24f;

/** Bins more than this far below a frame's strongest (in power) hold no peak: about -120 dB. */
constexpr float peakFloor = 1.0e-12f;

/** Peaks more than this far below a frame's strongest (in power) are not separated from their
    neighbours: what a lobe of theirs turned wrong adds is below -60 dB re the frame. */
constexpr float separationFloor = 1.0e-6f;

/** Frames the source is read in. */
constexpr std::size_t chunkFrames = 1024;

/** The input ring: the lead, a frame behind the schedule and one being read, a chunk, and what
    the onset detector looks back on. */
std::size_t inputRingFor(std::size_t frameSize, std::size_t lead)
{
    return std::bit_ceil(lead + (maximumLagFrames + 1) * frameSize + chunkFrames + 4 * OnsetDetector::step);
}

/** Bins between two peaks that findRotations weighs without branching, and the slack past the
    last bin its fill of a short region may write. */
constexpr std::size_t shortRegion = 4;
constexpr std::size_t rotationSlack = 2 * 4 - 1;

/** Peaks a spectrum of `bins` holds at most: a peak is above the bin below it and not below the
    one above, so no two are neighbours. */
std::size_t maximumPeaks(std::size_t bins)
{
    return bins / 2 + 1;
}

/** The heap of an AlignedFloats of `count`, its allocator's own share included. */
std::size_t alignedBytes(std::size_t count)
{
    return (count * sizeof(float) + RealFft::alignment - 1) / RealFft::alignment * RealFft::alignment + 2 * RealFft::alignment;
}
} // namespace

/** About 85 ms: 4096 frames at 44.1 and 48 kHz, 8192 at 88.2 and 96 kHz. */
std::size_t SpectralStretcher::frameSizeFor(double sampleRate) noexcept
{
    auto const wanted = 0.085 * sampleRate;
    std::size_t size = 256;
    while (static_cast<double>(size) * std::numbers::sqrt2 < wanted)
        size *= 2;
    return size;
}

// Copied frames may run half a frame ahead of their schedule, and read half a frame on.
std::size_t SpectralStretcher::leadFor(std::size_t frameSize, std::size_t maximumLead) noexcept
{
    return std::max(maximumLead == 0 ? 2 * frameSize : maximumLead, frameSize + 2 * OnsetDetector::step + 2);
}

// Bounds what inputWanted asks for: before a frame is planned, the lead past the schedule and the
// onset detector's delay (two steps and the frames it compares); a frame copied for a start may
// reach up to half a frame further.
std::size_t SpectralStretcher::readAheadFor(std::size_t frameSize, std::size_t maximumLead) noexcept
{
    return leadFor(frameSize, maximumLead) + frameSize / 2 + 2 * OnsetDetector::step;
}

std::size_t SpectralStretcher::bytesFor(std::size_t numChannels, double sampleRate, std::size_t maximumLead) noexcept
{
    auto const size = frameSizeFor(sampleRate);
    auto const numBins = size / 2 + 1;
    auto const perChannel = alignedBytes(inputRingFor(size, leadFor(size, maximumLead))) + alignedBytes(chunkFrames)
                            + 4 * alignedBytes(numBins) + alignedBytes(4 * size);
    // The windows, rotations, frame in progress and the transforms' work; its spectrum; the
    // per-bin work arrays and peaks; what is kept per peak; the per-channel vectors' own arrays.
    auto const shared = 6 * alignedBytes(size) + 4 * alignedBytes(numBins) + 2 * alignedBytes(numBins + rotationSlack)
                        + 6 * alignedBytes(maximumPeaks(numBins))
                        + 16 * (std::max<std::size_t>(numChannels, 1) + 16) * 7;
    return std::max<std::size_t>(numChannels, 1) * perChannel + shared;
}

SpectralStretcher::SpectralStretcher(std::size_t numChannels, double sampleRate, std::size_t maximumLead)
    : channels(std::max<std::size_t>(numChannels, 1)),
      fftSize(frameSizeFor(sampleRate)),
      hop(fftSize / 4),
      bins(fftSize / 2 + 1),
      stepsPerFrame(4 * channels),
      lead(leadFor(fftSize, maximumLead)),
      chunk(chunkFrames),
      fft(fftSize),
      analysisWindow(fftSize),
      synthesisWindow(fftSize),
      rotationRe(fftSize),
      rotationIm(fftSize),
      inputMask(inputRingFor(fftSize, lead) - 1),
      time(fftSize),
      work(fftSize),
      spectrumRe(bins),
      spectrumIm(bins),
      power(bins),
      rotateRe(bins + rotationSlack),
      rotateIm(bins + rotationSlack),
      peaks(bins),
      peakRotateRe(maximumPeaks(bins)),
      peakRotateIm(maximumPeaks(bins)),
      peakOffset(maximumPeaks(bins)),
      peakRe(maximumPeaks(bins)),
      peakIm(maximumPeaks(bins)),
      peakMisfit(maximumPeaks(bins)),
      outputMask(4 * fftSize - 1)
{
    // Hann windows a quarter frame apart add up to 1.5 (squared); the inverse transform adds
    // a factor of the frame size.
    auto const gain = 1.0 / (1.5 * static_cast<double>(fftSize));
    for (std::size_t k = 0; k < fftSize; ++k)
    {
        auto const angle = 2.0 * std::numbers::pi * static_cast<double>(k) / static_cast<double>(fftSize);
        auto const w = 0.5 - 0.5 * std::cos(angle);
        analysisWindow[k] = static_cast<float>(w);
        synthesisWindow[k] = static_cast<float>(w * gain);
        rotationRe[k] = static_cast<float>(std::cos(angle));
        rotationIm[k] = static_cast<float>(-std::sin(angle));
    }
    // Both windows are Hann: the window a steady sound comes out under is its square.
    for (std::size_t j = 0; j < 4; ++j)
    {
        double sum = 0.0;
        for (std::size_t k = 0; k + j * hop < fftSize; ++k)
            sum += static_cast<double>(analysisWindow[k]) * analysisWindow[k] * analysisWindow[k + j * hop] * analysisWindow[k + j * hop];
        overlapShare[j] = sum;
    }
    for (std::size_t j = 4; j-- > 0;)
        overlapShare[j] /= overlapShare[0];
    for (std::size_t c = 0; c < channels; ++c)
    {
        input.emplace_back(inputMask + 1);
        chunkBuffers.emplace_back(chunk);
        previousRe.emplace_back(bins);
        previousIm.emplace_back(bins);
        previousOutRe.emplace_back(bins);
        previousOutIm.emplace_back(bins);
        output.emplace_back(outputMask + 1);
    }
    for (auto& buffer : chunkBuffers)
        chunkPointers.push_back(buffer.data());
    restart();
}

void SpectralStretcher::setTimeRatio(double newRatio) noexcept
{
    if (std::isfinite(newRatio))
        ratio = std::clamp(newRatio, minimumTimeRatio, maximumTimeRatio);
}

void SpectralStretcher::restart() noexcept
{
    auto const half = static_cast<std::int64_t>(fftSize / 2);
    auto const firstCentre = static_cast<std::int64_t>(hop / 2) - half;

    // The first frames read before the stream's start: silence. The old stream's partial sums go.
    for (auto& ring : input)
        for (auto position = firstCentre - half; position < 0; ++position)
            ring[static_cast<std::size_t>(position) & inputMask] = 0.0f;
    for (auto& ring : output)
        for (auto position = outputPosition; position < frameCentre + half; ++position)
            ring[static_cast<std::size_t>(position) & outputMask] = 0.0f;

    inputEnd = 0;
    outputPosition = 0;
    readyEnd = std::numeric_limits<std::int64_t>::min() / 2;
    firstSoundDue = std::numeric_limits<std::int64_t>::max();
    credit = 0.0;
    stepIndex = 0;
    planned = false;
    frameCentre = firstCentre;
    previousAnalysis = firstCentre - static_cast<std::int64_t>(hop);
    copyUntil = std::numeric_limits<std::int64_t>::min() / 2;
    resumeAfter = copyUntil;
    first = true;
    frameIndex = 0;
    primed = false;
    // Output can start when what is complete reaches a hop past frame 0.
    primingFrames = static_cast<std::size_t>((half - firstCentre + static_cast<std::int64_t>(hop) - 1) / static_cast<std::int64_t>(hop)) + 1;
    onsets.restart();
}

std::size_t SpectralStretcher::primingWork() const noexcept
{
    if (primed)
        return 0;
    return (primingFrames - frameIndex) * stepsPerFrame - stepIndex;
}

std::int64_t SpectralStretcher::nominalAnalysis() const noexcept
{
    // Back towards the schedule, a share of the drift per frame, at no more than half the
    // scheduled step either way so that the stretch of any one frame stays within 2:3 of 1:1
    // of the wanted one.
    auto const half = static_cast<double>(fftSize / 2);
    auto const scheduledHop = scheduled - previousScheduled;
    auto const drift = static_cast<double>(previousAnalysis) - previousScheduled;
    auto const correction = std::clamp(-(1.0 - driftKept) * drift, -scheduledHop / 2.0, scheduledHop / 2.0);
    auto const wanted = std::clamp(static_cast<double>(previousAnalysis) + scheduledHop + correction,
                                   scheduled - static_cast<double>(maximumLagFrames * fftSize), scheduled + static_cast<double>(lead) - half);
    return std::max<std::int64_t>(std::llround(wanted), previousAnalysis + 1);
}

std::size_t SpectralStretcher::maximumReadAhead() const noexcept
{
    return readAheadFor(fftSize, lead);
}

std::int64_t SpectralStretcher::inputWanted() noexcept
{
    auto const half = static_cast<std::int64_t>(fftSize / 2);
    if (first)
    {
        // Output frame 0 is scheduled at input frame 0, at the ratio set by now, and the frames
        // start on their schedule.
        scheduled = static_cast<double>(frameCentre) / ratio;
        previousScheduled = scheduled - static_cast<double>(hop) / ratio;
        previousAnalysis = std::llround(previousScheduled);
    }
    if (! planned)
    {
        // Starts up to where they are due (or the lead) must be known, and the plain frame's input read.
        auto const lookahead = std::min(static_cast<double>(half) / ratio, static_cast<double>(lead));
        auto const frameEnd = std::max(nominalAnalysis(), previousAnalysis + static_cast<std::int64_t>(hop)) + half;
        auto const wanted = std::max(static_cast<std::int64_t>(std::ceil(scheduled + lookahead)), frameEnd) + 2 * static_cast<std::int64_t>(OnsetDetector::step) + 2;
        if (inputEnd < wanted)
            return wanted;
        planFrame();
        planned = true;
    }
    return analysisCentre + half;
}

void SpectralStretcher::takeInput(std::size_t frames) noexcept
{
    auto const start = static_cast<std::size_t>(inputEnd) & inputMask;
    auto const firstPart = std::min(frames, inputMask + 1 - start);
    for (std::size_t c = 0; c < channels; ++c)
    {
        auto* ring = input[c].data();
        auto const* from = chunkBuffers[c].data();
        std::copy_n(from, firstPart, ring + start);
        std::copy_n(from + firstPart, frames - firstPart, ring);
    }
    if (firstSoundDue == std::numeric_limits<std::int64_t>::max())
        for (std::size_t i = 0; i < frames; ++i)
            for (std::size_t c = 0; c < channels; ++c)
                if (chunkBuffers[c][i] != 0.0f)
                {
                    // Output frame o is scheduled at input o / ratio from the stream's start on.
                    auto const at = static_cast<double>(inputEnd + static_cast<std::int64_t>(i));
                    firstSoundDue = std::llround(static_cast<double>(frameCentre) + (at - scheduled) * ratio);
                    i = frames;
                    break;
                }
    onsets.feed(chunkPointers.data(), channels, frames);
    inputEnd += static_cast<std::int64_t>(frames);
}

bool SpectralStretcher::copyRunFits(std::int64_t analysis, std::int64_t until) const noexcept
{
    // The run's last frame is the last whose window starts at or before `until`.
    auto const half = static_cast<std::int64_t>(fftSize / 2);
    auto const frames = (until + half - analysis) / static_cast<std::int64_t>(hop);
    auto const last = analysis + frames * static_cast<std::int64_t>(hop);
    auto const lastScheduled = scheduled + static_cast<double>(frames * static_cast<std::int64_t>(hop)) / ratio;
    // Ahead or behind by more than half a frame would freeze or rush the sound after it for long.
    return static_cast<double>(last + half) <= lastScheduled + static_cast<double>(lead)
           && std::abs(static_cast<double>(last) - lastScheduled) <= static_cast<double>(half);
}

std::int64_t SpectralStretcher::attackStart(std::int64_t reported) const noexcept
{
    // The detector reports the step before the one whose energy rose: the attack lies in those
    // two steps, where their energy has begun to gather. Placed a step early, a start would come
    // out (ratio - 1) steps early.
    auto const end = std::min(reported + 2 * static_cast<std::int64_t>(OnsetDetector::step), inputEnd);
    auto const oldest = inputEnd - static_cast<std::int64_t>(inputMask + 1);
    // A stream that starts with sound starts at its first frame.
    if (reported <= 0 || reported < oldest || reported >= end)
        return reported;
    auto const powerAt = [this](std::int64_t frame) {
        float sum = 0.0f;
        for (auto const& ring : input)
        {
            auto const x = ring[static_cast<std::size_t>(frame) & inputMask];
            sum += x * x;
        }
        return sum;
    };
    float total = 0.0f;
    for (auto frame = reported; frame < end; ++frame)
        total += powerAt(frame);
    float gathered = 0.0f;
    for (auto frame = reported; frame < end; ++frame)
    {
        gathered += powerAt(frame);
        if (gathered >= 0.02f * total)
            return frame;
    }
    return reported;
}

SpectralStretcher::CopyRun SpectralStretcher::planCopyRun(std::int64_t start) const noexcept
{
    auto const half = static_cast<std::int64_t>(fftSize / 2);
    auto const step = static_cast<double>(hop);
    // Where the start is due in the output, relative to this frame's centre.
    auto const due = (static_cast<double>(start) - scheduled) * ratio;
    // The start must lie at least the onset detector's delay inside the window; one due later
    // than that is the next frame's, which can place it exactly.
    auto const latest = static_cast<double>(half - 2 * static_cast<std::int64_t>(OnsetDetector::step));
    if (due >= latest)
        return {};
    // On time, as far inside the window as it can be.
    auto const offset = std::max(due, -latest);
    // Best, every frame that covers the start is a copy: this frame is the first to cover it,
    // with the start in about its last hop, so that no earlier frame holds more than the faint
    // end of its window of it, and the run goes on until a frame starts at it.
    if (auto const analysis = start - static_cast<std::int64_t>(std::llround(offset)); copyRunFits(analysis, start))
        return {analysis, start, 3};
    // Starts closer together than the schedule lets such a run make up for (dense hits squeezed
    // in time): two copies with the start between their centres (they carry at least 5/6 of
    // it), else one centred on it. Due later than that, the next frame places it better.
    for (std::int64_t const frames : {2, 1})
    {
        auto const lowest = static_cast<double>(frames - 2) * step / 2.0;
        if (due >= lowest + step)
            continue;
        auto const analysis = start - static_cast<std::int64_t>(std::llround(offset));
        auto const until = analysis - half + (frames - 1) * static_cast<std::int64_t>(hop);
        if (copyRunFits(analysis, until))
            return {analysis, until, frames};
    }
    if (due >= -step / 2.0)
        return {}; // the next frame may still fit one
    // None fits (a ratio far from 1): the start is passed through by this frame alone.
    return {start - static_cast<std::int64_t>(std::llround(offset)), copyUntil, 1};
}

void SpectralStretcher::planFrame() noexcept
{
    auto const half = static_cast<std::int64_t>(fftSize / 2);
    std::int64_t analysis = 0;
    // A stream that starts with sound starts with a start (the onset detector finds it at
    // frame 0): the note begins exactly as the source does. One that starts with silence is
    // stretched from its first frame, so that what follows keeps its schedule.
    first = false;
    if (previousAnalysis + static_cast<std::int64_t>(hop) - half <= copyUntil)
    {
        analysis = previousAnalysis + static_cast<std::int64_t>(hop);
        kind = FrameKind::copied;
    }
    else
    {
        analysis = nominalAnalysis();
        kind = FrameKind::stretched;
        // A short run of copies ended at a start: this frame begins past it, so that the attack
        // is not heard a second time, out of place.
        if (analysis < resumeAfter)
            analysis = std::max(analysis, std::min(resumeAfter, static_cast<std::int64_t>(std::floor(scheduled)) + static_cast<std::int64_t>(lead) - half));
        resumeAfter = std::numeric_limits<std::int64_t>::min() / 2;
        while (! onsets.empty() && onsets.front() < analysis - half)
            onsets.pop(); // passed while the frames could not stop for it
        if (! onsets.empty())
        {
            auto const start = attackStart(onsets.front());
            if (auto const run = planCopyRun(start); run.frames > 0)
            {
                analysis = run.analysis;
                kind = FrameKind::copied;
                onsets.pop();
                copyUntil = run.until;
                if (run.frames < 3)
                    resumeAfter = start + half;
            }
            else if (start < analysis + half)
                analysis = std::max(previousAnalysis + 1, std::min(analysis, start - half)); // wait for it
        }
    }
    if (kind == FrameKind::copied)
    {
        // Starts this frame covers lengthen the run, so each comes out once, unstretched.
        while (! onsets.empty() && onsets.front() < analysis + half)
        {
            if (onsets.front() > copyUntil && copyRunFits(analysis, onsets.front()))
                copyUntil = onsets.front();
            onsets.pop();
        }
    }
    // Never before what the input ring still holds.
    analysis = std::max(analysis, inputEnd - static_cast<std::int64_t>(inputMask + 1) + half);
    analysisHop = analysis - previousAnalysis;
    analysisCentre = analysis;
    previousAnalysis = analysis;
    previousScheduled = scheduled;
}

void SpectralStretcher::runStep() noexcept
{
    // Per channel: its analysis; its peaks and the rotations of the first of them; the rest of
    // the rotations; its rotation and synthesis: 4 steps of about equal cost a channel (8 for
    // stereo: one per block of 128 frames at a hop of 1024). The rotations of a spectrum of
    // noise (a peak every other bin) cost about two transforms, as much as two steps.
    auto const channel = stepIndex / 4;
    switch (stepIndex % 4)
    {
        case 0: analyse(channel); break;
        case 1: findRotations(channel, true); break;
        case 2: findRotations(channel, false); break;
        default:
            rotate(channel);
            synthesise(channel);
            break;
    }
    if (++stepIndex == stepsPerFrame)
        finishFrame();
}

void SpectralStretcher::analyse(std::size_t channel) noexcept
{
    auto const* ring = input[channel].data();
    auto const* w = analysisWindow.data();
    auto* t = time.data();
    auto const start = static_cast<std::size_t>(analysisCentre - static_cast<std::int64_t>(fftSize / 2)) & inputMask;
    auto const firstPart = std::min(fftSize, inputMask + 1 - start);
    for (std::size_t k = 0; k < firstPart; ++k)
        t[k] = ring[start + k] * w[k];
    for (std::size_t k = firstPart; k < fftSize; ++k)
        t[k] = ring[k - firstPart] * w[k];
    fft.forward(t, spectrumRe.data(), spectrumIm.data(), work.data());
}

namespace
{
/** Four integers at once, the lanes of FourFloats as bits. */
using FourInts = std::int32_t __attribute__((vector_size(4 * sizeof(std::int32_t))));

/** Lanes as std::clamp, std::max and std::abs take them. */
inline FourFloats clampFour(FourFloats x, float low, float high) noexcept
{
    x = x < low ? low : x;
    return high < x ? high : x;
}

inline FourFloats maxFour(FourFloats x, float low) noexcept
{
    return x < low ? low : x;
}

inline FourFloats absFour(FourFloats x) noexcept
{
    return std::bit_cast<FourFloats>(std::bit_cast<FourInts>(x) & 0x7fffffff);
}

inline FourFloats sqrtFour(FourFloats x) noexcept
{
    return FourFloats {std::sqrt(x[0]), std::sqrt(x[1]), std::sqrt(x[2]), std::sqrt(x[3])};
}

/** atan2 within about 1e-5 radians. */
inline FourFloats fastAtan2(FourFloats y, FourFloats x) noexcept
{
    auto const ax = absFour(x), ay = absFour(y);
    auto const big = ax < ay ? ay : ax;
    auto const a = (ay < ax ? ay : ax) / big;
    auto const s = a * a;
    auto r = ((-0.0464964749f * s + 0.15931422f) * s - 0.327622764f) * s * a + a;
    r = ay > ax ? std::numbers::pi_v<float> / 2.0f - r : r;
    r = x < 0.0f ? std::numbers::pi_v<float> - r : r;
    r = y < 0.0f ? -r : r;
    return big == 0.0f ? 0.0f : r;
}

/** sin of x in [-pi, pi], within about 4e-6. */
inline FourFloats fastSin(FourFloats x) noexcept
{
    constexpr auto pi = std::numbers::pi_v<float>;
    x = x > pi / 2.0f ? pi - x : (x < -pi / 2.0f ? -pi - x : x);
    auto const s = x * x;
    return x * (1.0f + s * (-1.0f / 6.0f + s * (1.0f / 120.0f + s * (-1.0f / 5040.0f + s * (1.0f / 362880.0f)))));
}

/** log2 of a positive normal x, within about 1e-4. */
inline FourFloats fastLog2(FourFloats x) noexcept
{
    auto const bits = std::bit_cast<FourInts>(x);
    auto const exponent = __builtin_convertvector(((bits >> 23) & 0xff) - 127, FourFloats);
    // The mantissa in [1, 2), and log2 of it by a polynomial in (m - 1) / (m + 1).
    auto const mantissa = std::bit_cast<FourFloats>((bits & 0x007fffff) | 0x3f800000);
    auto const t = (mantissa - 1.0f) / (mantissa + 1.0f);
    auto const t2 = t * t;
    return exponent + t * (2.8853901f + t2 * (0.9617967f + t2 * (0.5770780f + t2 * 0.4121983f)));
}

/** A raised-cosine rise over x in [0, 1]. */
inline float fadeIn(float x) noexcept
{
    auto const s = fastSin(FourFloats {std::numbers::pi_v<float> / 2.0f * x})[0];
    return s * s;
}

/** i^k for k = 0..3. */
constexpr float quarterTurnRe[4] = {1.0f, 0.0f, -1.0f, 0.0f};
constexpr float quarterTurnIm[4] = {0.0f, 1.0f, 0.0f, -1.0f};

/** x wrapped into [-pi, pi), with the floor of its turns taken without a library call (and
    turns past a billion, or not a number, left as they are). */
inline FourFloats wrapped(FourFloats x) noexcept
{
    constexpr auto twoPi = 2.0f * std::numbers::pi_v<float>;
    constexpr auto turnsPerRadian = 1.0f / twoPi;
    auto const turns = (x + std::numbers::pi_v<float>) * turnsPerRadian;
    auto const counted = absFour(turns) < 1.0e9f;
    auto const whole = __builtin_convertvector(__builtin_convertvector(counted ? turns : 0.0f, FourInts), FourFloats);
    return counted ? x - twoPi * (whole > turns ? whole - 1.0f : whole) : x;
}
} // namespace

namespace
{
/** Bins either side of a peak its lobe is followed over: a Hann lobe's tail is down 60 dB at
    about 5.5 bins. */
constexpr int lobeReach = 7;

/** Neighbours within this many bins are taken out of a peak's three bins before its offset is
    read, in this many passes: the nearest bend it most. */
constexpr int separationReach = 7;
constexpr int separationPasses = 2;

/** A separated peak whose neighbouring bins differ from its lobe by less than this (in power re
    the peak's) is taken for a partial. */
constexpr float partialMisfit = 0.01f;

/** A sinusoid `offset` bins above bin p, under a Hann window: its value at bins p + m to
    p + m + 3 re its value at p (real: the window starts the frame, so neighbouring bins
    alternate in sign and the kernel's own sign undoes that). */
inline FourFloats lobeShares(float offset, int m) noexcept
{
    // sin(pi (offset - m)) (-1)^m is sin(pi offset) at every m, so the kernel's ratio is that of
    // 1 / (d (1 - d^2)) at d = offset - m and at d = offset. An offset kept a thousandth of a bin
    // from 0 keeps the factors that vanish together next to the peak apart, without a branch
    // (the share there is right to about a millionth).
    auto const o = std::copysign(std::max(std::abs(offset), 1.0e-3f), offset);
    auto const d = o - (static_cast<float>(m) + FourFloats {0.0f, 1.0f, 2.0f, 3.0f});
    return o * (1.0f - o * o) / (d * (1.0f - d * d));
}

} // namespace

std::size_t SpectralStretcher::findPeaks() noexcept
{
    float const* __restrict xRe = spectrumRe.data();
    float const* __restrict xIm = spectrumIm.data();
    float* __restrict m = power.data();
    float strongest = 0.0f;
    for (std::size_t k = 0; k < bins; ++k)
    {
        m[k] = xRe[k] * xRe[k] + xIm[k] * xIm[k];
        strongest = std::max(strongest, m[k]);
    }
    // A peak: above the bin below it and not below the one above, so that partials three bins
    // apart, and the lowest ones, each get their own. Found without branching: in noise every
    // third bin or so is one, too irregular for a guess to be right.
    auto const floor = std::max(tinyPower, strongest * peakFloor);
    separatedPower = strongest * separationFloor;
    std::size_t count = 0;
    auto* __restrict found = peaks.data();
    for (std::size_t k = 1; k + 1 < bins; ++k)
    {
        found[count] = static_cast<std::uint32_t>(k);
        count += static_cast<std::size_t>((m[k] > floor) & (m[k] > m[k - 1]) & (m[k] >= m[k + 1]));
    }
    return count;
}

void SpectralStretcher::findRotations(std::size_t channel, bool firstPart) noexcept
{
    float* __restrict rRe = rotateRe.data();
    float* __restrict rIm = rotateIm.data();
    if (firstPart)
    {
        numPeaks = kind == FrameKind::copied ? 0 : findPeaks();
        regionStart = 0;
        separatePeaks();
        if (numPeaks == 0)
        {
            // Passed through (a copied frame, or nothing but silence): no rotation.
            std::fill_n(rRe, bins, 1.0f);
            std::fill_n(rIm, bins, 0.0f);
        }
    }
    // The first part also finds the peaks: it takes a third of them.
    auto const split = numPeaks / 6;
    auto const from = firstPart ? std::size_t {0} : split;
    auto const to = firstPart ? split : numPeaks;
    float const* __restrict zRe = spectrumRe.data();
    float const* __restrict zIm = spectrumIm.data();
    float const* __restrict m = power.data();
    float const* __restrict pRe = previousRe[channel].data();
    float const* __restrict pIm = previousIm[channel].data();
    float const* __restrict oRe = previousOutRe[channel].data();
    float const* __restrict oIm = previousOutIm[channel].data();
    auto const inputHop = std::max<std::int64_t>(analysisHop, 1);
    auto const hopRatio = static_cast<float>(static_cast<double>(hop) / static_cast<double>(inputHop));
    // The phase a frequency one bin above a bin's own gains over the input hop.
    auto const turnPerBin = static_cast<float>(2.0 * std::numbers::pi * static_cast<double>(inputHop) / static_cast<double>(fftSize));
    auto const stepMask = fftSize - 1;
    // Four peaks at a time, each in a lane of its own (a last group short of four repeats its
    // last peak in the lanes left).
    for (std::size_t i = from; i < to; i += 4)
    {
        std::size_t index[4];
        std::uint32_t bin[4];
        FourInts near {};
        for (std::size_t j = 0; j < 4; ++j)
        {
            index[j] = std::min(i + j, to - 1);
            bin[j] = peaks[index[j]];
            auto const k = index[j];
            auto const p = bin[j];
            near[j] = (k > 0 && p - peaks[k - 1] <= std::uint32_t {separationReach}) || (k + 1 < numPeaks && peaks[k + 1] - p <= std::uint32_t {separationReach}) ? -1 : 0;
        }
        auto const atPeaks = [&](float const* values) { return FourFloats {values[index[0]], values[index[1]], values[index[2]], values[index[3]]}; };
        auto const atBins = [&](float const* values, int shift) {
            return FourFloats {values[bin[0] + shift], values[bin[1] + shift], values[bin[2] + shift], values[bin[3] + shift]};
        };
        // Where between its neighbours the peak lies, from the log magnitudes' parabola (within
        // a few hundredths of a bin under a Hann window)...
        auto const strength = atBins(m, 0);
        auto const below = fastLog2(maxFour(atBins(m, -1), tinyPower)), at = fastLog2(strength), above = fastLog2(maxFour(atBins(m, 1), tinyPower));
        auto const curve = below - 2.0f * at + above;
        auto const offset = curve < 0.0f ? clampFour(0.5f * (below - above) / curve, -0.5f, 0.5f) : 0.0f;
        // ...and then exactly, from the phase it gained over the input hop beyond its bin's own
        // frequency: of the turns that phase may have made, the one nearest the offset's.
        // A partial with others near it: their lobes bend the phase of its bin from frame to
        // frame (by more, the shorter the hop), which would warble it at the rate they beat. A
        // separated partial's phase is its own lobe's (and so was the one kept of the previous
        // frame); a crowded peak that is no partial (noise) has its offset read from its lobe.
        auto const separated = strength >= separatedPower;
        auto const partial = separated & (atPeaks(peakMisfit.data()) <= partialMisfit);
        auto const crowded = separated & ~partial & near;
        auto const inRe = partial ? atPeaks(peakRe.data()) : atBins(zRe, 0);
        auto const inIm = partial ? atPeaks(peakIm.data()) : atBins(zIm, 0);
        auto const previousRe = atBins(pRe, 0), previousIm = atBins(pIm, 0);
        FourFloats turnRe, turnIm;
        for (std::size_t j = 0; j < 4; ++j)
        {
            auto const turn = (static_cast<std::size_t>(bin[j]) * static_cast<std::size_t>(inputHop)) & stepMask;
            turnRe[j] = rotationRe[turn];
            turnIm[j] = rotationIm[turn];
        }
        auto const dRe0 = inRe * previousRe + inIm * previousIm;
        auto const dIm0 = inIm * previousRe - inRe * previousIm;
        auto const dRe = dRe0 * turnRe - dIm0 * turnIm;
        auto const dIm = dRe0 * turnIm + dIm0 * turnRe;
        auto const kept = atPeaks(peakOffset.data());
        auto const expected = (partial ? kept : offset) * turnPerBin;
        auto const deviation = crowded ? kept * turnPerBin : expected + wrapped(fastAtan2(dIm, dRe) - wrapped(expected));
        auto const measured = clampFour(deviation / turnPerBin, -0.75f, 0.75f);

        // The output phase: the previous one, advanced by the bin's frequency over one hop (a
        // quarter turn per bin), plus the deviation scaled to the output hop.
        auto const outRe = atBins(oRe, 0), outIm = atBins(oIm, 0);
        auto const outPower = outRe * outRe + outIm * outIm;
        auto const turning = (outPower > tinyPower) & (previousRe * previousRe + previousIm * previousIm > tinyPower);
        // The previous output phase, a quarter turn on per bin: times i^p, from a table as p
        // follows no pattern a branch could guess.
        auto const outScale = 1.0f / sqrtFour(outPower);
        FourFloats quarterRe, quarterIm;
        for (std::size_t j = 0; j < 4; ++j)
        {
            quarterRe[j] = quarterTurnRe[bin[j] & 3u];
            quarterIm[j] = quarterTurnIm[bin[j] & 3u];
        }
        auto const baseRe = (outRe * quarterRe - outIm * quarterIm) * outScale;
        auto const baseIm = (outRe * quarterIm + outIm * quarterRe) * outScale;
        auto const advance = wrapped(deviation * hopRatio);
        auto const aIm = fastSin(advance);
        auto const aRe = fastSin(wrapped(advance + std::numbers::pi_v<float> / 2.0f));
        auto const thetaRe = baseRe * aRe - baseIm * aIm;
        auto const thetaIm = baseRe * aIm + baseIm * aRe;
        // The rotation takes the peak's input phase to theta.
        auto const inScale = 1.0f / sqrtFour(maxFour(inRe * inRe + inIm * inIm, tinyPower));
        auto const rotRe = turning ? (thetaRe * inRe + thetaIm * inIm) * inScale : 1.0f;
        auto const rotIm = turning ? (thetaIm * inRe - thetaRe * inIm) * inScale : 0.0f;

        for (std::size_t j = 0; j < 4 && i + j < to; ++j)
        {
            auto const k = i + j;
            auto const p = bin[j];
            if (crowded[j] == 0)
                peakOffset[k] = measured[j];
            // The region of this peak ends at the weakest bin before the next peak.
            // Peaks mostly lie a few bins apart (in noise, irregularly): such a region is
            // found and filled without a branch to guess, the fill running on into the bins of
            // the regions after it (which overwrite it) or the arrays' slack.
            auto regionEnd = bins;
            if (k + 1 < numPeaks)
            {
                auto const next = peaks[k + 1];
                regionEnd = p + 1;
                if (next - p <= 2 + shortRegion)
                    for (auto b = p + 2; b < p + 2 + shortRegion; ++b)
                    {
                        auto const candidate = std::min(b, next - 1); // one already weighed, past the next peak
                        regionEnd = m[candidate] < m[regionEnd] ? candidate : regionEnd;
                    }
                else
                    for (auto b = p + 2; b < next; ++b)
                        regionEnd = m[b] < m[regionEnd] ? b : regionEnd;
            }
            if (regionEnd - regionStart <= 2 * 4)
                for (std::size_t b = regionStart; b < regionStart + 2 * 4; b += 4)
                {
                    storeFour(rRe + b, FourFloats {rotRe[j], rotRe[j], rotRe[j], rotRe[j]});
                    storeFour(rIm + b, FourFloats {rotIm[j], rotIm[j], rotIm[j], rotIm[j]});
                }
            else
                for (auto b = regionStart; b < regionEnd; ++b)
                {
                    rRe[b] = rotRe[j];
                    rIm[b] = rotIm[j];
                }
            peakRotateRe[k] = rotRe[j];
            peakRotateIm[k] = rotIm[j];
            regionStart = regionEnd;
        }
    }
}

void SpectralStretcher::rotate(std::size_t channel) noexcept
{
    float const* __restrict rRe = rotateRe.data();
    float const* __restrict rIm = rotateIm.data();
    float* __restrict xRe = spectrumRe.data();
    float* __restrict xIm = spectrumIm.data();
    float* __restrict pRe = previousRe[channel].data();
    float* __restrict pIm = previousIm[channel].data();
    float* __restrict oRe = previousOutRe[channel].data();
    float* __restrict oIm = previousOutIm[channel].data();
    // What the next frame needs: this input and what became of it. Four bins at a time, then
    // the last one (the same work on a float or four).
    auto const turn = [&](std::size_t k, auto load, auto store) {
        auto const re = load(xRe + k), im = load(xIm + k), r = load(rRe + k), i = load(rIm + k);
        store(pRe + k, re);
        store(pIm + k, im);
        store(xRe + k, re * r - im * i);
        store(xIm + k, re * i + im * r);
    };
    std::size_t bin = 0;
    for (; bin + 4 <= bins; bin += 4)
        turn(bin, loadFour, storeFour);
    for (; bin < bins; ++bin)
        turn(bin, [](float const* from) { return *from; }, [](float* to, float x) { *to = x; });
    rotateNeighbourLobes();
    // Squeezed, frames of noise are read further apart than they are laid down and cohere
    // little. Stretched, they cohere but for about 0.5 dB, and there the making up would also
    // lift the smear of a long tone's end (read a few times over) by more than that.
    if (kind == FrameKind::stretched && analysisHop > static_cast<std::int64_t>(hop))
        keepIncoherentLevel(channel);
    std::copy_n(xRe, bins, oRe);
    std::copy_n(xIm, bins, oIm);
    // The next frame carries each partial on from the phase it had here, in and out. Around a
    // separated partial those are its own lobe's, not the bins' sums: its neighbours' lobes there
    // would bend it by their phase, which turns at the rate they beat, and the bends add up frame
    // by frame into a warble.
    float const* __restrict m = power.data();
    for (std::size_t i = 0; i < numPeaks; ++i)
    {
        auto const p = static_cast<int>(peaks[i]);
        if (m[p] < separatedPower || peakMisfit[i] > partialMisfit)
            continue;
        auto const ownRe = peakRe[i] * peakRotateRe[i] - peakIm[i] * peakRotateIm[i];
        auto const ownIm = peakRe[i] * peakRotateIm[i] + peakIm[i] * peakRotateRe[i];
        auto const shares = lobeShares(peakOffset[i], -1);
        for (int k = p - 1; k <= p + 1; ++k)
        {
            auto const share = shares[k - p + 1];
            oRe[k] = ownRe * share;
            oIm[k] = ownIm * share;
            pRe[k] = peakRe[i] * share;
            pIm[k] = peakIm[i] * share;
        }
    }
}


void SpectralStretcher::separatePeaks() noexcept
{
    // A peak's bin and the two beside it also hold the lobes of partials nearby, which bend its
    // frequency (read from its phase over a short hop) and value. Each is taken out as the
    // neighbours' estimates stand, and the peak's offset read again from what is left, by the
    // three bins' magnitudes (exact for one partial under a Hann window).
    float const* __restrict zRe = spectrumRe.data();
    float const* __restrict zIm = spectrumIm.data();
    float const* __restrict m = power.data();
    for (std::size_t i = 0; i < numPeaks; ++i)
    {
        auto const p = peaks[i];
        peakRe[i] = zRe[p];
        peakIm[i] = zIm[p];
        auto const below = std::sqrt(m[p - 1]), at = std::sqrt(m[p]), above = std::sqrt(m[p + 1]);
        peakOffset[i] = 2.0f * (above - below) / (below + 2.0f * at + above);
    }
    // Peaks lie between the first and the last bin (findPeaks), so each has both neighbours.
    for (int pass = 0; pass < separationPasses; ++pass)
    {
        // Every pass looks for neighbours from the lowest peak on, whether or not that one is
        // separated itself.
        std::size_t nearest = 0; // the lowest peak within reach of the one being separated
        for (std::size_t i = 0; i < numPeaks; ++i)
        {
            auto const p = static_cast<int>(peaks[i]);
            if (m[p] < separatedPower)
                continue;
            FourFloats re = {zRe[p - 1], zRe[p], zRe[p + 1], 0.0f};
            FourFloats im = {zIm[p - 1], zIm[p], zIm[p + 1], 0.0f};
            while (p - static_cast<int>(peaks[nearest]) > separationReach)
                ++nearest;
            for (auto n = nearest; n < numPeaks && static_cast<int>(peaks[n]) - p <= separationReach; ++n)
                if (n != i)
                {
                    auto const share = lobeShares(peakOffset[n], p - 1 - static_cast<int>(peaks[n]));
                    re -= peakRe[n] * share;
                    im -= peakIm[n] * share;
                }
            auto const below = std::sqrt(re[0] * re[0] + im[0] * im[0]);
            auto const at = std::sqrt(re[1] * re[1] + im[1] * im[1]);
            auto const above = std::sqrt(re[2] * re[2] + im[2] * im[2]);
            auto const sum = below + 2.0f * at + above;
            if (sum > 0.0f)
                peakOffset[i] = std::clamp(2.0f * (above - below) / sum, -0.75f, 0.75f);
            peakRe[i] = re[1];
            peakIm[i] = im[1];
            if (pass + 1 < separationPasses)
                continue;
            // How far the bins beside it are from one partial's lobe (noise is far from it).
            auto const power = re[1] * re[1] + im[1] * im[1];
            float misfit = 0.0f;
            auto const shares = lobeShares(peakOffset[i], -1);
            for (int j = 0; j < 3; j += 2)
            {
                auto const share = shares[j];
                auto const dRe = re[j] - re[1] * share, dIm = im[j] - im[1] * share;
                misfit += dRe * dRe + dIm * dIm;
            }
            peakMisfit[i] = power > 0.0f ? misfit / power : 1.0f;
        }
    }
}

void SpectralStretcher::rotateNeighbourLobes() noexcept
{
    // A bin between two partials holds some of each; its region's rotation suits only the one
    // whose region it is, and would move the other's share at the wrong speed (heard as a tone
    // between the two). Each peak's share of the bins beyond its region, from the window's
    // kernel, is turned by the peak's own rotation instead of the region's.
    float const* __restrict rRe = rotateRe.data();
    float const* __restrict rIm = rotateIm.data();
    float* __restrict xRe = spectrumRe.data();
    float* __restrict xIm = spectrumIm.data();
    auto const lastBin = static_cast<int>(bins) - 1;
    // The lobe's shares from m = -lobeReach on, four at a time; lanes past m = lobeReach hold 0.
    constexpr int lanes = (2 * lobeReach + 4) / 4 * 4;
    FourFloats shares[lanes / 4];
    float const* __restrict m = power.data();
    for (std::size_t i = 0; i < numPeaks; ++i)
    {
        auto const p = static_cast<int>(peaks[i]);
        if (m[p] < separatedPower)
            continue;
        auto const from = std::max(p - lobeReach, 0), to = std::min(p + lobeReach, lastBin);
        for (int q = 0; q < lanes / 4; ++q)
            shares[q] = lobeShares(peakOffset[i], 4 * q - lobeReach);
        for (int lane = 2 * lobeReach + 1; lane < lanes; ++lane)
            shares[lane / 4][lane % 4] = 0.0f;
        // In its own region a bin's rotation is the peak's: nothing changes there.
        auto const aRe = peakRe[i], aIm = peakIm[i];
        auto const ownRe = peakRotateRe[i], ownIm = peakRotateIm[i];
        if (p - lobeReach >= 0 && p - lobeReach + lanes - 1 <= lastBin)
        {
            for (int q = 0; q < lanes / 4; ++q)
            {
                auto const k = static_cast<std::size_t>(p - lobeReach + 4 * q);
                auto const sRe = aRe * shares[q], sIm = aIm * shares[q];
                auto const dRe = ownRe - loadFour(rRe + k), dIm = ownIm - loadFour(rIm + k);
                storeFour(xRe + k, loadFour(xRe + k) + (sRe * dRe - sIm * dIm));
                storeFour(xIm + k, loadFour(xIm + k) + (sRe * dIm + sIm * dRe));
            }
            continue;
        }
        for (int k = from; k <= to; ++k)
        {
            auto const share = shares[(k - p + lobeReach) / 4][(k - p + lobeReach) % 4];
            auto const sRe = aRe * share, sIm = aIm * share;
            auto const dRe = ownRe - rRe[k], dIm = ownIm - rIm[k];
            xRe[k] += sRe * dRe - sIm * dIm;
            xIm[k] += sRe * dIm + sIm * dRe;
        }
    }
}

namespace
{
/** Bins whose coherence is measured together, with those of the bands either side: enough for
    a steady estimate in noise, about as wide as a partial's lobe. A multiple of 4, so that a
    quarter turn per bin starts each band at the same phase. */
constexpr std::size_t coherenceBand = 8;

/** For bins 1 to last - 1: two spectra under a Hann window (convolved with its three taps), the
    first times the second's conjugate, and each one's power. */
void windowedProducts(float const* __restrict xRe, float const* __restrict xIm, float const* __restrict oRe, float const* __restrict oIm, std::size_t last,
                      float* __restrict crossRe, float* __restrict crossIm, float* __restrict now, float* __restrict before) noexcept
{
    for (std::size_t k = 1; k < last; ++k)
    {
        auto const aRe = 0.5f * xRe[k] - 0.25f * (xRe[k - 1] + xRe[k + 1]);
        auto const aIm = 0.5f * xIm[k] - 0.25f * (xIm[k - 1] + xIm[k + 1]);
        auto const bRe = 0.5f * oRe[k] - 0.25f * (oRe[k - 1] + oRe[k + 1]);
        auto const bIm = 0.5f * oIm[k] - 0.25f * (oIm[k - 1] + oIm[k + 1]);
        crossRe[k] = aRe * bRe + aIm * bIm;
        crossIm[k] = aIm * bRe - aRe * bIm;
        now[k] = aRe * aRe + aIm * aIm;
        before[k] = bRe * bRe + bIm * bIm;
    }
}
} // namespace

void SpectralStretcher::keepIncoherentLevel(std::size_t channel) noexcept
{
    // Overlap-add brings a steady partial back at its level: its frames, coherent, add up in
    // amplitude. Frames of noise, whose phases are set anew each frame, are coherent only in
    // part and add up partly in power: quieter, the more so the less they cohere. Of each band,
    // the correlation of this frame with the previous one over their overlap (both under the
    // synthesis window, the previous frame a hop earlier) gives how much the frames cohere, and
    // the level is made up as if that coherence held from frame to frame (a drift of phase that
    // goes on growing).
    float* __restrict xRe = spectrumRe.data();
    float* __restrict xIm = spectrumIm.data();
    float const* __restrict oRe = previousOutRe[channel].data();
    float const* __restrict oIm = previousOutIm[channel].data();
    // Bins 0 to last - 1 are measured (the last, alone, keeps its level), per bin in what is free
    // between the rotation and the synthesis: the rotations, and the time frame's two halves.
    auto const last = bins - 1;
    float* __restrict crossRe = rotateRe.data();
    float* __restrict crossIm = rotateIm.data();
    float* __restrict now = time.data();
    float* __restrict before = time.data() + last;
    // Both frames under the window: the spectra convolved with its three taps. The first bin
    // holds next to nothing of a band.
    crossRe[0] = crossIm[0] = now[0] = before[0] = 0.0f;
    windowedProducts(xRe, xIm, oRe, oIm, last, crossRe, crossIm, now, before);
    // A partial's frames cohere by construction (though beside another partial their sums beat,
    // and the part of its lobe in a band reads as incoherent): its lobe keeps its level and stays
    // out of the estimates around it.
    float const* __restrict m = power.data();
    auto const isPartial = [&](std::size_t i) { return m[peaks[i]] >= separatedPower && peakMisfit[i] <= partialMisfit; };
    auto const reach = static_cast<std::size_t>(lobeReach);
    for (std::size_t i = 0; i < numPeaks; ++i)
        if (isPartial(i))
        {
            auto const p = static_cast<std::size_t>(peaks[i]);
            for (auto k = p - std::min(p, reach); k < std::min(p + reach + 1, last); ++k)
                crossRe[k] = crossIm[k] = now[k] = before[k] = 0.0f;
        }
    // Each band's sums, in place (band b's at b, read from b x coherenceBand on). The previous
    // frame is a hop earlier: its bin k turned on by a quarter turn per bin, i^k, so the cross
    // power is the real part of the products turned back by i^-k.
    auto const bands = (last + coherenceBand - 1) / coherenceBand;
    for (std::size_t b = 0; b < bands; ++b)
    {
        float sumCross = 0.0f, sumNow = 0.0f, sumBefore = 0.0f;
        auto const from = b * coherenceBand;
        if (from + coherenceBand <= last)
            for (auto k = from; k < from + coherenceBand; k += 4)
            {
                sumCross += crossRe[k] + crossIm[k + 1] - crossRe[k + 2] - crossIm[k + 3];
                sumNow += now[k] + now[k + 1] + now[k + 2] + now[k + 3];
                sumBefore += before[k] + before[k + 1] + before[k + 2] + before[k + 3];
            }
        else
            for (auto k = from; k < last; ++k)
            {
                sumCross += quarterTurnRe[k & 3u] * crossRe[k] + quarterTurnIm[k & 3u] * crossIm[k];
                sumNow += now[k];
                sumBefore += before[k];
            }
        crossRe[b] = sumCross;
        now[b] = sumNow;
        before[b] = sumBefore;
    }
    // Each band's gain, from it and the bands beside it.
    auto const share1 = static_cast<float>(overlapShare[1]), share2 = static_cast<float>(overlapShare[2]), share3 = static_cast<float>(overlapShare[3]);
    auto const coherentShare = 2.0f * (share1 + share2 + share3);
    float* bandGain = crossIm; // its products are summed by now
    for (std::size_t b = 0; b < bands; ++b)
    {
        auto const sumCross = (b > 0 ? crossRe[b - 1] : 0.0f) + crossRe[b] + (b + 1 < bands ? crossRe[b + 1] : 0.0f);
        auto const sumNow = (b > 0 ? now[b - 1] : 0.0f) + now[b] + (b + 1 < bands ? now[b + 1] : 0.0f);
        auto const sumBefore = (b > 0 ? before[b - 1] : 0.0f) + before[b] + (b + 1 < bands ? before[b + 1] : 0.0f);
        auto const both = std::sqrt(sumNow) * std::sqrt(sumBefore); // no overflow before either sum does
        auto gain = 1.0f;
        if (both > tinyPower)
        {
            auto const rho = std::clamp(sumCross / (share1 * both), 0.0f, 1.0f);
            // Frames of unequal power gain less from cohering (the louder one sets the level): a
            // start or an end keeps its own.
            auto const evenness = 2.0f * both / (sumNow + sumBefore);
            auto const incoherentPower = 1.0f + 2.0f * evenness * rho * (share1 + rho * (share2 + rho * share3));
            gain = std::sqrt((1.0f + evenness * coherentShare) / incoherentPower);
        }
        bandGain[b] = gain;
    }
    // Each bin's gain runs straight from its band's middle to the next one's. Bins below the
    // separation floor are left alone (a partial's tails, what it leaves off its lobe): what a
    // wrong estimate there would change is below -60 dB re the frame.
    float* gains = now; // its bands' sums are used by now
    auto const halfBand = coherenceBand / 2;
    std::fill_n(gains, std::min(halfBand, last), bandGain[0]);
    for (std::size_t b = 0; b < bands; ++b)
    {
        auto const from = b * coherenceBand + halfBand;
        auto const step = ((b + 1 < bands ? bandGain[b + 1] : bandGain[b]) - bandGain[b]) / static_cast<float>(coherenceBand);
        for (std::size_t j = 0; j < coherenceBand && from + j < last; ++j)
            gains[from + j] = bandGain[b] + step * static_cast<float>(j);
    }
    for (std::size_t k = 0; k < last; ++k)
        gains[k] = m[k] < separatedPower ? 1.0f : gains[k];
    for (std::size_t i = 0; i < numPeaks; ++i)
        if (isPartial(i))
        {
            auto const p = static_cast<std::size_t>(peaks[i]);
            std::fill(gains + p - std::min(p, reach), gains + std::min(p + reach + 1, last), 1.0f);
        }
    for (std::size_t k = 0; k < last; ++k)
    {
        xRe[k] *= gains[k];
        xIm[k] *= gains[k];
    }
}

void SpectralStretcher::synthesise(std::size_t channel) noexcept
{
    auto* t = time.data();
    fft.inverse(spectrumRe.data(), spectrumIm.data(), t, work.data());
    auto* ring = output[channel].data();
    auto const* w = synthesisWindow.data();
    auto const start = static_cast<std::size_t>(frameCentre - static_cast<std::int64_t>(fftSize / 2)) & outputMask;
    auto const firstPart = std::min(fftSize, outputMask + 1 - start);
    for (std::size_t k = 0; k < firstPart; ++k)
        ring[start + k] += t[k] * w[k];
    for (std::size_t k = firstPart; k < fftSize; ++k)
        ring[k - firstPart] += t[k] * w[k];
}

void SpectralStretcher::finishFrame() noexcept
{
    auto const half = static_cast<std::int64_t>(fftSize / 2);
    readyEnd = frameCentre + static_cast<std::int64_t>(hop) - half;
    // The first frames' output before the stream's start is dropped.
    for (auto& ring : output)
        for (auto position = frameCentre - half; position < std::min<std::int64_t>(readyEnd, 0); ++position)
            ring[static_cast<std::size_t>(position) & outputMask] = 0.0f;

    frameCentre += static_cast<std::int64_t>(hop);
    scheduled += static_cast<double>(hop) / ratio;
    stepIndex = 0;
    planned = false;
    if (++frameIndex >= primingFrames)
        primed = true;
}

bool SpectralStretcher::roomToWork() const noexcept
{
    return frameCentre + static_cast<std::int64_t>(fftSize / 2) - outputPosition <= static_cast<std::int64_t>(outputMask + 1);
}

std::int64_t SpectralStretcher::ready() const noexcept
{
    return std::max<std::int64_t>(readyEnd - outputPosition, 0);
}

void SpectralStretcher::takeOutput(float* const* out, std::size_t offset, std::size_t frames) noexcept
{
    // Before a stream's first sound is due, its output is only the windows' smear of it: faded
    // in over the hop before it (by then the input read reaches past where it is due, so an
    // unknown sound is more than a hop away), so that a stream that starts with silence starts
    // without a step.
    auto const fade = std::max<std::int64_t>(std::llround(static_cast<double>(hop) * std::min(ratio, 1.0)), 1);
    if (outputPosition < firstSoundDue)
    {
        for (std::size_t i = 0; i < frames; ++i)
        {
            auto const before = firstSoundDue - (outputPosition + static_cast<std::int64_t>(i));
            if (before <= 0)
                break;
            auto const gain = before >= fade ? 0.0f : fadeIn(1.0f - static_cast<float>(before) / static_cast<float>(fade));
            for (std::size_t c = 0; c < channels; ++c)
                output[c][(static_cast<std::size_t>(outputPosition) + i) & outputMask] *= gain;
        }
    }
    for (std::size_t c = 0; c < channels; ++c)
    {
        auto* ring = output[c].data();
        for (std::size_t i = 0; i < frames; ++i)
        {
            auto& slot = ring[(static_cast<std::size_t>(outputPosition) + i) & outputMask];
            out[c][offset + i] = slot;
            slot = 0.0f;
        }
    }
    outputPosition += static_cast<std::int64_t>(frames);
}

} // namespace elem
