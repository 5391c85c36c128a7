#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace revura::services::utf8
{

/** Where a byte string stops being UTF-8: the valid prefix, and the length of the bad sequence
    (none when the text merely ends inside a sequence).
*/
struct Utf8Error
{
    std::size_t validUpTo = 0;
    std::optional<std::size_t> errorLength;

    /** "invalid utf-8 sequence of N bytes from index I" or
        "incomplete utf-8 byte sequence from index I". */
    std::string describe() const;
};

/** The first fault of the bytes as UTF-8 (overlong forms and surrogates included), or none. */
std::optional<Utf8Error> findError (std::string_view bytes);

inline bool isValid (std::string_view bytes) { return ! findError (bytes).has_value(); }

/** The bytes as UTF-8 with every invalid sequence replaced by U+FFFD. */
std::string decodeLossy (std::string_view bytes);

/** The text without leading and trailing Unicode white space; text must be valid UTF-8. */
std::string_view trimWhiteSpace (std::string_view text);

/** The text in lower case by the Unicode simple mappings; text must be valid UTF-8. */
std::string toLower (std::string_view text);

} // namespace revura::services::utf8
