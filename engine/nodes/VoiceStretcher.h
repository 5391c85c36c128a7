#pragma once

#include "elem/DecimatingReader.h"
#include "elem/SlowedStream.h"
#include "elem/SpectralStretcher.h"

#include <algorithm>
#include <cstddef>

namespace revura
{

/**
    Time-stretches one stereo voice of a sample (elem::SpectralStretcher) and delivers its output
    on demand, with no latency of its own.

    A note is started with restart() and then primed: the stretcher reads the note's first frames
    and makes its first frames of output. From then on render() returns the note from its first
    frame, reading only as much source as the output asks for. Priming can be spread over several
    blocks ahead of the note (prime with a budget of work steps), so a note that starts at a known
    time sounds exactly then.

    The time ratio follows the host's tempo block by block (setTimeRatio). Transposition up is
    done by reading the source faster before it reaches the stretcher (through sourceReader(),
    which keeps the source's rate-halved frames from one read to the next), transposition down
    by reading the stretcher's output slower (elem::SlowedStream), so that the stretcher always
    sees the partials at least as far apart as the sample has them.

    Threads: constructed on the message thread (every buffer sized); afterwards used by the
    audio thread alone, without allocating, freeing or locking.
*/
class VoiceStretcher
{
public:
    /** Output per input duration that the stretcher is driven at; ratios beyond are held here. */
    static constexpr double minimumTimeRatio = 1.0 / 32.0;
    static constexpr double maximumTimeRatio = 32.0;

    explicit VoiceStretcher (double sampleRate) : stretcher (2, sampleRate), slowed (2) {}

    /** Audio thread: the output duration per input duration, limited to the supported range. */
    void setTimeRatio (double ratio) noexcept { stretcher.setTimeRatio (std::clamp (ratio, minimumTimeRatio, maximumTimeRatio)); }

    /** Audio thread: forgets the current note; the next one is primed from its start, and its
        output is read at `slowing` (below 1: a transposition down; ratio includes it). */
    void restart (double ratio, double slowing = 1.0) noexcept
    {
        stretcher.restart();
        reader.reset();
        slowed.setSpeed (slowing);
        setTimeRatio (ratio);
    }

    /** Audio thread: runs at most budget steps of priming (source(left, right, n) writes the
        note's next n frames); true when the note is ready to render. */
    template <typename Source>
    bool prime (Source&& source, std::size_t budget) noexcept
    {
        return stretcher.prime (channelsOf (source), budget);
    }

    bool isPrimed() const noexcept { return stretcher.isPrimed(); }

    /** Audio thread: what reads the source of this stretcher's note faster than it was made. */
    elem::DecimatingReader& sourceReader() noexcept { return reader; }

    /** Steps of work that priming still has to do. */
    std::size_t primingWork() const noexcept { return stretcher.primingWork(); }

    /** Audio thread: n frames of the note into left and right, priming first when that is not
        done yet. */
    template <typename Source>
    void render (Source&& source, float* left, float* right, std::size_t n) noexcept
    {
        float* const out[] = { left, right };
        if (slowed.speed() == 1.0)
        {
            stretcher.render (channelsOf (source), out, n);
            return;
        }
        slowed.render ([this, &source] (float* const* to, std::size_t frames) { stretcher.render (channelsOf (source), to, frames); }, out, n);
    }

private:
    template <typename Source>
    static auto channelsOf (Source& source) noexcept
    {
        return [&source] (float* const* channels, std::size_t n) { source (channels[0], channels[1], n); };
    }

    elem::SpectralStretcher stretcher;
    elem::SlowedStream slowed;
    elem::DecimatingReader reader;
};

} // namespace revura
