#pragma once

#include "elem/DecimatingReader.h"
#include "elem/SharedResource.h"

#include <cstddef>

namespace revura
{

/**
    The part of a shared sample that one voice of the stretched sample-sequence node plays: its
    first two channels (a one-channel sample feeds both) from a start frame up to an end frame,
    optionally repeating a loop span, read from a position that the caller keeps.

    At speed 1 from a whole-frame position the frames are copied exactly; at any other speed
    (a transposition) they are band-limited with a cut-off that follows the speed, so that
    reading faster does not fold high frequencies back down: through an elem::DecimatingReader
    when the caller has one and `weights` are set (reading four or more times faster, it halves
    the rate first; its weights are tabulated: a fraction of the work), else through
    elem::SincInterpolator, with the same response.

    Threads: set on the audio thread from a record the message thread made; read on the audio
    thread. Never allocates. Call elem::DecimatingReader::prepare() once on the message thread
    before the first read at a speed other than 1.
*/
struct SampleVoiceSource
{
    const elem::AudioBufferResource* resource = nullptr;
    std::size_t start = 0;
    std::size_t end = 0;
    std::size_t loopStart = 0;
    std::size_t loopEnd = 0; ///< no loop when not above loopStart
    double speed = 1.0;      ///< source frames per frame read
    const elem::DecimatingReader::Weights* weights = nullptr; ///< for a reader: at `speed`, kept alive by the caller

    bool looping() const noexcept { return loopEnd > loopStart; }

    /** Writes n frames from position into left and right and advances position; past the end
        the rest is silence. reader: the caller's own, which keeps what it computed for the
        next read (null: each frame is read on its own). */
    void read (double& position, float* left, float* right, std::size_t n, elem::DecimatingReader* reader = nullptr) const noexcept;

private:
    void copy (double& position, float* left, float* right, std::size_t n) const noexcept;
    template <typename ReadAt>
    void interpolate (double& position, float* left, float* right, std::size_t n, ReadAt&& readAt) const noexcept;
};

} // namespace revura
