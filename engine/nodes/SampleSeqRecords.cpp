/*
 * Turns the "stretchInfo" and "seqInfo" property values into records, or into the runtime's result
 * code when a value is refused. Each number goes through finiteMember, so missing, non-numeric,
 * NaN or infinite members are caught before anything is stored. Required members are all checked
 * before a record is filled, so a refused value yields no partial record. Accepted numbers are
 * then held within SampleSeqLimits or a float's range, and the audio resource is looked up last.
 */
#include "SampleSeqRecords.h"

#include "elem/ReturnCode.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace revura
{
namespace
{
/** A finite number member; nullopt when it is missing, not a number or not finite. */
std::optional<double> finiteMember (const elem::js::Object& object, const char* key)
{
    // The member must exist, hold a number and that number must be finite: NaN and infinities
    // count as malformed.
    const auto member = object.find (key);
    if (member == object.end() || ! member->second.isNumber() || ! std::isfinite (member->second.getNumber()))
        return std::nullopt;
    return member->second.getNumber();
}

/** An optional finite number member: the fallback when missing, nullopt when malformed. */
std::optional<double> optionalMember (const elem::js::Object& object, const char* key, double fallback)
{
    // The fallback applies only when the key is absent: "sourceStartMs" missing gives 0, while one
    // holding a string gives nullopt, which parseStretchInfo refuses.
    return object.count (key) == 0 ? std::optional<double> (fallback) : finiteMember (object, key);
}

/** A finite double as a float: beyond a float's range the conversion would be undefined. */
float toFloat (double number)
{
    constexpr auto largest = static_cast<double> (std::numeric_limits<float>::max());
    // For example, 1e300 becomes the float maximum and -1e300 its negative, not an undefined
    // conversion.
    return static_cast<float> (std::clamp (number, -largest, largest));
}

double limitedBeats (double beats)
{
    // For example, an event at 2,500,000 beats is held at 1,000,000, and one at -3e6 at -1e6.
    return std::clamp (beats, -SampleSeqLimits::maximumBeats, SampleSeqLimits::maximumBeats);
}
} // namespace

std::variant<SampleStretchRecord, int> parseStretchInfo (const elem::js::Value& value, const elem::SharedResourceMap& resources)
{
    if (! value.isObject())
        return elem::ReturnCode::InvalidPropertyType;
    const auto& info = value.getObject();

    const auto path = info.find ("path");
    const auto sampleBpm = finiteMember (info, "sampleBpm");
    const auto shift = finiteMember (info, "shift");
    const auto sourceStartMs = optionalMember (info, "sourceStartMs", 0.0);
    const auto startPosBeats = optionalMember (info, "startPosBeats", 0.0);
    if (path == info.end() || ! path->second.isString() || ! sampleBpm || ! shift || ! sourceStartMs || ! startPosBeats)
        return elem::ReturnCode::InvalidPropertyValue;

    SampleStretchRecord record;
    // A sampleBpm of 0 or below leaves the record's sampleBpm empty, so the note plays at ratio 1
    // whatever the host tempo; 0.5 becomes 1 and 20,000 becomes 10,000.
    if (*sampleBpm > 0.0)
        record.sampleBpm = std::clamp (*sampleBpm, SampleSeqLimits::minimumBpm, SampleSeqLimits::maximumBpm);
    record.shift = toFloat (*shift);
    record.sourceStartMs = *sourceStartMs;
    record.startPosBeats = limitedBeats (*startPosBeats);

    // A present but malformed endPosBeats is refused, while an absent one leaves the end at the
    // sample's last frame.
    if (info.count ("endPosBeats") != 0)
    {
        const auto end = finiteMember (info, "endPosBeats");
        if (! end)
            return elem::ReturnCode::InvalidPropertyValue;
        record.endPosBeats = limitedBeats (*end);
    }
    if (const auto loop = info.find ("loopPoints"); loop != info.end())
    {
        if (! loop->second.isObject())
            return elem::ReturnCode::InvalidPropertyValue;
        const auto start = finiteMember (loop->second.getObject(), "startBeat");
        const auto end = finiteMember (loop->second.getObject(), "endBeat");
        // The order is checked before the limits apply.
        if (! start || ! end || *start >= *end)
            return elem::ReturnCode::InvalidPropertyValue;
        record.loopBeats = std::pair { limitedBeats (*start), limitedBeats (*end) };
    }

    // The cast yields null when the named resource is not an audio buffer; the record is still
    // returned, and the node then leaves its settings unchanged.
    record.resource = std::dynamic_pointer_cast<const elem::AudioBufferResource> (resources.get (path->second.getString()));
    return record;
}

std::variant<SampleSequenceRecord, int> parseSequenceInfo (const elem::js::Value& value)
{
    if (! value.isObject())
        return elem::ReturnCode::InvalidPropertyType;
    const auto& info = value.getObject();

    const auto seq = info.find ("seq");
    // A missing "seq" is a value error, while one that is present but not an array is a type
    // error.
    if (seq == info.end())
        return elem::ReturnCode::InvalidPropertyValue;
    if (! seq->second.isArray())
        return elem::ReturnCode::InvalidPropertyType;
    const auto length = finiteMember (info, "sequenceLengthInBeats");
    // A length of 0 or below is refused; a positive one is held within 0.001 and a million beats,
    // so 1e-6 becomes 0.001.
    if (! length || *length <= 0.0)
        return elem::ReturnCode::InvalidPropertyValue;

    SampleSequenceRecord record;
    record.lengthBeats = std::clamp (*length, SampleSeqLimits::minimumLengthBeats, SampleSeqLimits::maximumBeats);
    for (const auto& event : seq->second.getArray())
    {
        if (! event.isObject())
            return elem::ReturnCode::InvalidPropertyValue;
        const auto time = finiteMember (event.getObject(), "time");
        const auto eventValue = finiteMember (event.getObject(), "value");
        if (! time || ! eventValue)
            return elem::ReturnCode::InvalidPropertyValue;
        // emplace keeps the first event at a time: times 2e6 and 5e6 both become 1e6 and only the
        // first one's value stays.
        record.events.emplace (limitedBeats (*time), toFloat (*eventValue));
    }
    return record;
}

} // namespace revura
