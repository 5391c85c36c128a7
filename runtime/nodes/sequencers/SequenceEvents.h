#pragma once

#include "NodeSupport.h"

#include <vector>

namespace elem::nodes
{

/** One entry of a sparse sequence: a value that takes effect at `time` (ticks, frames,
    seconds: whatever unit the node's input counts in). */
struct TimedValue
{
    double time = 0.0;
    float value = 0.0f;
};

/** Sparse-sequence entries sorted by time; of two entries with the same time the first given
    comes first. Immutable once handed to the audio thread. */
using TimedValues = std::vector<TimedValue>;

/**
    Decodes a `seq` property of the form [{value, <timeKey>}, ...] into sorted entries: 5 when
    the property or an entry has the wrong kind (a number where an object belongs, for
    instance), 6 when an entry lacks a finite number under "value" or timeKey.
*/
inline int decodeTimedValues(js::Value const& seq, char const* timeKey, TimedValues& result)
{
    if (! seq.isArray())
        return ReturnCode::InvalidPropertyType;
    result.clear();
    result.reserve(seq.getArray().size());
    for (auto const& entry : seq.getArray())
    {
        if (! entry.isObject())
            return ReturnCode::InvalidPropertyType;
        auto const& members = entry.getObject();
        auto const value = members.find("value");
        auto const time = members.find(timeKey);
        if (value == members.end() || time == members.end() || ! value->second.isNumber() || ! time->second.isNumber())
            return ReturnCode::InvalidPropertyValue;
        if (! std::isfinite(value->second.getNumber()) || ! std::isfinite(time->second.getNumber()))
            return ReturnCode::InvalidPropertyValue;
        result.push_back({time->second.getNumber(), static_cast<float>(value->second.getNumber())});
    }
    std::stable_sort(result.begin(), result.end(), [](auto const& a, auto const& b) { return a.time < b.time; });
    return ReturnCode::Ok;
}

/** Index of the last entry whose time is not after t, or -1 when every entry is later (or t is NaN). */
inline std::ptrdiff_t lastEntryAtOrBefore(TimedValues const& entries, double t) noexcept
{
    if (std::isnan(t))
        return -1;
    auto const after = std::upper_bound(entries.begin(), entries.end(), t, [](double x, TimedValue const& e) { return x < e.time; });
    return (after - entries.begin()) - 1;
}

/**
    The value a sparse sequence holds at t: the latest entry at or before t (0 before the
    first), or with `interpolate` the straight line between that entry and the next.
*/
inline float valueAt(TimedValues const& entries, double t, bool interpolate) noexcept
{
    auto const index = lastEntryAtOrBefore(entries, t);
    if (index < 0)
        return 0.0f;
    auto const& current = entries[static_cast<std::size_t>(index)];
    auto const nextIndex = static_cast<std::size_t>(index) + 1;
    if (! interpolate || nextIndex >= entries.size() || ! (entries[nextIndex].time > current.time))
        return current.value;
    auto const& next = entries[nextIndex];
    auto const fraction = (t - current.time) / (next.time - current.time);
    return static_cast<float>(current.value + fraction * (next.value - current.value));
}

/** Stores a boolean property read by the audio thread: 5 when the value is not a boolean. */
inline int storeBool(js::Value const& value, std::atomic<bool>& destination) noexcept
{
    if (! value.isBool())
        return ReturnCode::InvalidPropertyType;
    destination.store(value.getBool());
    return ReturnCode::Ok;
}

/** Switches such as `interpolate` and `follow` accept a number (non-zero: on) or a boolean. */
inline int storeSwitch(js::Value const& value, std::atomic<bool>& destination) noexcept
{
    if (value.isNumber())
    {
        destination.store(value.getNumber() != 0.0);
        return ReturnCode::Ok;
    }
    return storeBool(value, destination);
}

/**
    The `seq` ([{value, <timeKey>}]) and `interpolate` properties of the sparse sequencers.

    Threads: set on the message thread; the entries reach the audio thread through a hand-off,
    the interpolation flag as an atomic.
*/
class SparseSequence
{
public:
    explicit SparseSequence(char const* timeKeyToRead) : timeKey(timeKeyToRead) {}

    /** Message thread: 5 or 6 for a bad value of a key it knows, else Ok (also for other keys). */
    int set(std::string const& key, js::Value const& value)
    {
        if (key == "seq")
        {
            auto decoded = std::make_shared<TimedValues>();
            if (auto const code = decodeTimedValues(value, timeKey, *decoded); code != ReturnCode::Ok)
                return code;
            entries.publish(std::move(decoded));
        }
        else if (key == "interpolate")
            return storeSwitch(value, interpolate);
        return ReturnCode::Ok;
    }

    /** Audio thread: the newest entries, or null before the first `seq`. */
    TimedValues const* currentEntries() noexcept { return entries.current(); }

    bool interpolates() const noexcept { return interpolate.load(std::memory_order_relaxed); }

private:
    char const* timeKey;
    AudioThreadHandoff<TimedValues> entries;
    std::atomic<bool> interpolate {false};
};

} // namespace elem::nodes
