#pragma once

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

/** beatsToSamples rounded half away from zero. A count cannot be negative, so results below
    zero (and not-a-number) give 0 rather than a wrapped-around huge index. */
inline std::uint64_t beatsToSampleIndex (double beats, double bpm, double sampleRate) noexcept
{
    const auto samples = std::round (beatsToSamples (beats, bpm, sampleRate));
    return samples > 0.0 ? static_cast<std::uint64_t> (samples) : 0;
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

/** The loop's length truncated (not rounded) to whole samples; 0 when it is not positive. */
inline std::uint64_t lengthInSamples (const BeatClock& clock) noexcept
{
    const auto samples = beatsToSamples (clock.lengthBeats, clock.bpm, clock.sampleRate);
    return samples > 0.0 ? static_cast<std::uint64_t> (samples) : 0;
}

} // namespace revura
