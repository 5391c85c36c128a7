#pragma once

#include "elem/ReturnCode.h"
#include "elem/Value.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <iostream>
#include <mutex>
#include <string>

/** Small pieces both streaming nodes share. */
namespace revura::ipc
{

inline constexpr std::size_t maxChannels = 64;
/** A transmitter unheard for this long (no hello, no beacon) is forgotten. */
inline constexpr std::int64_t silenceLimitNanoseconds = 3'000'000'000;

/** Steady-clock nanoseconds, the time base of the streaming threads' bookkeeping. */
inline std::int64_t steadyNanoseconds()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds> (std::chrono::steady_clock::now().time_since_epoch()).count();
}

inline constexpr std::size_t maxBufferBlocks = 256;

/** A channel or block count from a page number, truncated: 5 (InvalidPropertyType) for another
    kind, 6 (InvalidPropertyValue) for a negative, non-finite or too large number, which would
    otherwise wrap to an enormous count; Ok with the count stored in `out`. */
inline int readCount (const elem::js::Value& value, std::size_t max, std::size_t& out)
{
    if (! value.isNumber())
        return elem::ReturnCode::InvalidPropertyType;
    const auto number = std::trunc (static_cast<double> (value.getNumber()));
    if (! std::isfinite (number) || number < 0.0 || number > static_cast<double> (max))
        return elem::ReturnCode::InvalidPropertyValue;
    out = static_cast<std::size_t> (number);
    return elem::ReturnCode::Ok;
}

/** The node's "name" as the page last set it, for the status events that the streaming
    threads build: the property map itself belongs to the message thread.

    Threads: set on the message thread, get on any streaming thread.
*/
class StatusSource
{
public:
    void set (const elem::js::Value& value)
    {
        const std::lock_guard lock (mutex);
        source = value;
    }

    /** Undefined until the page sets "name". */
    elem::js::Value get() const
    {
        const std::lock_guard lock (mutex);
        return source;
    }

private:
    mutable std::mutex mutex;
    elem::js::Value source;
};

/** The line a streaming thread leaves on standard error when an error ends it (the host's
    standard output is the host's own). */
inline void reportThreadExit (const char* prefix, const std::exception& error)
{
    std::cerr << prefix << "thread will exit: " << error.what() << std::endl;
}

} // namespace revura::ipc
