#pragma once

#include "elem/DecimatingReader.h"
#include "elem/FrameBudget.h"
#include "elem/RuntimeServices.h"

#include <algorithm>
#include <cstddef>
#include <optional>
#include <utility>

namespace revura
{

/**
    What the stretchers of one stretched sample-sequence node take of its runtime's budgets, as
    the runtime's own stretchers do: their heap (bytesFor, measured; StretchNodeBudget tests hold
    the stretchers to it) and their work a frame (workPerFrame, in the runtime's work units:
    about a tenth of a nanosecond; a note at the fastest stretch costs about 1,600 to 2,300 of
    them at 48 to 384 kHz, up to about 2,520 when it restarts every block, measured in
    stretch_bench), and more when its notes are transposed
    up (readingFasterWorkPerFrame). Reserved before the stretchers are made and
    given back when they go.
*/
struct StretcherSetCharge
{
    static constexpr std::size_t workPerFrame = 2600;

    /** What reading the source of notes transposed up takes a frame on top (their reader's
        work, elem::DecimatingReader::workPerFrameRead, which SampleSeqVoice::fastestRatioFor
        holds within it). Reserved when the first settings that transpose up arrive, kept while
        the node lives. */
    static constexpr std::size_t readingFasterWorkPerFrame = 1200;

    /** Reserves that into `held` unless it holds it already; false when the work budget has no
        room. A node made outside a runtime (no services) reserves nothing. */
    static bool reserveReadingFaster (elem::RuntimeServices* services, std::optional<elem::FrameReservation>& held)
    {
        if (services == nullptr || held)
            return true;
        auto reserved = services->work.reserve (readingFasterWorkPerFrame);
        if (! reserved)
            return false;
        held.emplace (std::move (*reserved));
        return true;
    }

    /** The heap the node's stretchers take at `sampleRate`: about 35 to 43 bytes a hertz
        measured from 22.05 to 384 kHz, and their source readers' fixed buffers (any rate beyond
        a terahertz counts as one, far beyond every budget). */
    static std::size_t bytesFor (double sampleRate) noexcept
    {
        const auto rate = sampleRate > 1.0 ? std::min (sampleRate, 1.0e12) : 1.0;
        return static_cast<std::size_t> (40.0 * rate) + 576 * 1024 + 3 * elem::DecimatingReader::heapBytes;
    }

    /** Both reservations, or nothing when either budget has no room. A node made outside a
        runtime (no services) reserves nothing. */
    static std::optional<StretcherSetCharge> reserve (elem::RuntimeServices* services, double sampleRate)
    {
        if (services == nullptr)
            return StretcherSetCharge {};
        auto memory = services->memoryBytes.reserve (bytesFor (sampleRate));
        auto work = services->work.reserve (workPerFrame);
        if (! memory || ! work)
            return std::nullopt;
        return StretcherSetCharge { std::move (memory), std::move (work) };
    }

    std::optional<elem::FrameReservation> memory, work;
};

} // namespace revura
