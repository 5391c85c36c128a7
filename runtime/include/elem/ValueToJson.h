#pragma once

#include "elem/Value.h"

#include <nlohmann/json.hpp>

/**
    Converts a runtime value to nlohmann-json for node properties that leave as JSON.

    Objects convert member by member, strings, numbers (always floating point) and booleans map
    to themselves, every other kind (undefined, null, arrays, typed arrays, functions) becomes
    null. Header-only so that the runtime library itself needs nothing but the standard library;
    a target that includes this header links nlohmann_json itself.
*/
inline nlohmann::json elemValueToJson(elem::js::Value const& value)
{
    if (value.isObject())
    {
        auto result = nlohmann::json::object();
        for (auto const& [key, member] : value.getObject())
            result[key] = elemValueToJson(member);
        return result;
    }
    if (value.isString())
        return value.getString();
    if (value.isNumber())
        return nlohmann::json(static_cast<double>(value.getNumber()));
    if (value.isBool())
        return value.getBool();
    return nullptr;
}
