#pragma once

#include <atomic>
#include <bit>
#include <cstddef>
#include <cstdint>

namespace revura
{

/** Replaces every NaN and infinity in samples with 0; true when there was one. Tests the exponent
    bits, so it holds whatever floating-point options the caller was compiled with. No lock, no
    allocation: the audio thread calls it on every chunk. */
inline bool silenceNonFinite (float* samples, std::size_t count) noexcept
{
    bool found = false;
    for (std::size_t i = 0; i < count; ++i)
        if ((std::bit_cast<std::uint32_t> (samples[i]) & 0x7f800000u) == 0x7f800000u)
        {
            samples[i] = 0.0f;
            found = true;
        }
    return found;
}

/**
    Which runtime last sent the host a non-finite sample (silenced), so that the message thread
    reports it once per runtime: a graph that keeps producing NaN would otherwise flood the log.

    Threads: note on the audio thread, takeUnreported on the message thread.
*/
class NonFiniteOutputReport
{
public:
    void note (const void* runtime) noexcept { latest.store (runtime, std::memory_order_relaxed); }

    /** The runtime to report, or null when there is none new since the last call. Only compared
        by address, never dereferenced. */
    const void* takeUnreported() noexcept
    {
        const auto* runtime = latest.exchange (nullptr, std::memory_order_relaxed);
        if (runtime == nullptr || runtime == reported)
            return nullptr;
        reported = runtime;
        return runtime;
    }

private:
    std::atomic<const void*> latest { nullptr };
    const void* reported = nullptr; // message thread
};

} // namespace revura
