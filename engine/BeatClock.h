#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace revura
{

/** The tempo, sample rate and loop length (in beats) that a beat-driven node counts with. */
struct BeatClock
{
    double bpm = 120.0;
    double sampleRate = 44100.0;
    double lengthBeats = 1.0;
};

/** Seconds of samples times beats per second. */
inline double samplesToBeats (double samples, double bpm, double sampleRate) noexcept
{
    return samples / sampleRate * (bpm / 60.0);
}

inline double beatsToSamples (double beats, double bpm, double sampleRate) noexcept
{
    return beats / (bpm / 60.0) * sampleRate;
}

/** The largest sample count the conversions below give (2^53, the last whole number a double
    holds exactly): a larger one would not fit the integer, and no loop or song gets near it. */
inline constexpr double maximumSampleCount = 9007199254740992.0;

/** A sample count from a number of samples: 0 below zero (and for not-a-number) rather than a
    wrapped-around huge index, and maximumSampleCount above that, where a cast would be undefined. */
inline std::uint64_t sampleCountFrom (double samples) noexcept
{
    return samples > 0.0 ? static_cast<std::uint64_t> (std::min (samples, maximumSampleCount)) : 0;
}

/** beatsToSamples rounded half away from zero, as a sample count (see sampleCountFrom). */
inline std::uint64_t beatsToSampleIndex (double beats, double bpm, double sampleRate) noexcept
{
    return sampleCountFrom (std::round (beatsToSamples (beats, bpm, sampleRate)));
}

/** x folded into [0, period) for a period above 0. */
inline double wrapBeats (double x, double period) noexcept
{
    const auto remainder = std::fmod (x, period);
    return remainder < 0.0 ? remainder + period : remainder;
}

/** Samples from the origin beat, looping every lengthBeats, to the position. */
inline std::uint64_t samplesSinceBeat (double position, const BeatClock& clock, double origin) noexcept
{
    return beatsToSampleIndex (wrapBeats (position - origin, clock.lengthBeats), clock.bpm, clock.sampleRate);
}

/** Samples from the position to the next time the loop reaches the target beat. */
inline std::uint64_t samplesUntilBeat (double position, const BeatClock& clock, double target) noexcept
{
    return beatsToSampleIndex (wrapBeats (target - position, clock.lengthBeats), clock.bpm, clock.sampleRate);
}

/** The loop's length truncated (not rounded) to whole samples, as a sample count (see
    sampleCountFrom). */
inline std::uint64_t lengthInSamples (const BeatClock& clock) noexcept
{
    return sampleCountFrom (beatsToSamples (clock.lengthBeats, clock.bpm, clock.sampleRate));
}

} // namespace revura
