#pragma once

#include "elem/Value.h"

#include <string_view>

namespace elem::js
{

/**
    Parses strict JSON text into a Value without ever throwing.

    The outermost value must be an array or an object; nothing but whitespace may follow it.
    Numbers become doubles, a key repeated within one object keeps its first value. Text that is
    not JSON, an outermost scalar, an empty object key, invalid UTF-8, a lone surrogate escape or
    nesting deeper than `maxJsonDepth` each give Undefined.
*/
Value parseJSON(std::string_view text) noexcept;

/** Deeper nesting is refused rather than risking the caller's stack. */
inline constexpr int maxJsonDepth = 512;

} // namespace elem::js
