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

/** Sparse-sequence entries sorted by time, one per time: of two entries given for the same
    time the first one given is kept. Immutable once handed to the audio thread. */
using TimedValues = std::vector<TimedValue>;

/** How an entry's time is read: as given, or truncated to a whole tick (a 32-bit integer). */
enum class TimeUnit { Continuous, WholeTicks };

/**
    Decodes a `seq` property of the form [{value, <timeKey>}, ...] into sorted entries: 5 when
    the property or an entry has the wrong kind (a number where an object belongs, an entry
    without a number under "value" or timeKey), 6 when such a number is not finite.
*/
inline int decodeTimedValues(js::Value const& seq, char const* timeKey, TimeUnit unit, TimedValues& result)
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
            return ReturnCode::InvalidPropertyType;
        if (! std::isfinite(value->second.getNumber()) || ! std::isfinite(time->second.getNumber()))
            return ReturnCode::InvalidPropertyValue;
        auto const given = time->second.getNumber();
        auto const at = unit == TimeUnit::WholeTicks ? static_cast<double>(truncatedTo<std::int32_t>(given)) : given;
        result.push_back({at, static_cast<float>(value->second.getNumber())});
    }
    std::stable_sort(result.begin(), result.end(), [](auto const& a, auto const& b) { return a.time < b.time; });
    result.erase(std::unique(result.begin(), result.end(), [](auto const& a, auto const& b) { return a.time == b.time; }), result.end());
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

/** Stores a boolean property read by the audio thread: 5 when the value is not a boolean. */
inline int storeBool(js::Value const& value, std::atomic<bool>& destination) noexcept
{
    if (! value.isBool())
        return ReturnCode::InvalidPropertyType;
    destination.store(value.getBool());
    return ReturnCode::Ok;
}

/** Stores an `interpolate` property: 5 when the value is not a number; on only for a value
    whose integer part is 1 (so 1.5 interpolates, 2 and true are refused or off). */
inline int storeInterpolation(js::Value const& value, std::atomic<bool>& destination) noexcept
{
    if (! value.isNumber())
        return ReturnCode::InvalidPropertyType;
    destination.store(truncatedTo<std::int32_t>(value.getNumber()) == 1);
    return ReturnCode::Ok;
}

/**
    The `seq` ([{value, <timeKey>}]) and `interpolate` properties of the sparse sequencers.

    Threads: set on the message thread; the entries reach the audio thread through a hand-off,
    the interpolation flag as an atomic.
*/
class SparseSequence
{
public:
    SparseSequence(char const* timeKeyToRead, TimeUnit unitToUse) : timeKey(timeKeyToRead), unit(unitToUse) {}

    /** Message thread: 5 or 6 for a bad value of a key it knows, else Ok (also for other keys). */
    int set(std::string const& key, js::Value const& value)
    {
        if (key == "seq")
        {
            auto decoded = std::make_shared<TimedValues>();
            if (auto const code = decodeTimedValues(value, timeKey, unit, *decoded); code != ReturnCode::Ok)
                return code;
            entries.publish(std::move(decoded));
        }
        else if (key == "interpolate")
            return storeInterpolation(value, interpolate);
        return ReturnCode::Ok;
    }

    /** Audio thread: the newest entries, or null before the first `seq`. */
    TimedValues const* currentEntries() noexcept { return entries.current(); }

    bool interpolates() const noexcept { return interpolate.load(std::memory_order_relaxed); }

private:
    char const* timeKey;
    TimeUnit unit;
    AudioThreadHandoff<TimedValues> entries;
    std::atomic<bool> interpolate {false};
};

} // namespace elem::nodes
