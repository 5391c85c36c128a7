/*
 * Checks the UTF-8 helpers on raw byte strings. findError reports the first bad sequence with its
 * start index and how many bytes were taken before it broke. decodeLossy puts one replacement
 * sequence in place of each bad run. trimWhiteSpace and toLower work on code points beyond ASCII.
 */
#include "services/native/Utf8.h"

#include <gtest/gtest.h>

namespace revura::services::utf8
{
namespace
{
struct ErrorCase
{
    std::string bytes;
    std::string description;
};

TEST (Utf8, DescribesTheFirstBadSequenceByLengthAndIndex)
{
    // The byte count is how many bytes were read before the run broke: a three-byte lead with one
    // continuation, followed by a byte that cannot continue it, counts 2. A run cut off by the end
    // of the string is reported as incomplete instead.
    const ErrorCase cases[] {
        { "ab\xFF" "cd", "invalid utf-8 sequence of 1 bytes from index 2" },
        { "\xC0\x80", "invalid utf-8 sequence of 1 bytes from index 0" },           // overlong
        { "x\xED\xA0\x80", "invalid utf-8 sequence of 1 bytes from index 1" },      // surrogate
        { "\xE2\x82" "A", "invalid utf-8 sequence of 2 bytes from index 0" },
        { "\xF0\x9F\x98" "A", "invalid utf-8 sequence of 3 bytes from index 0" },
        { "ok\xE2\x82", "incomplete utf-8 byte sequence from index 2" },
    };
    for (const auto& c : cases)
    {
        const auto error = findError (c.bytes);
        ASSERT_TRUE (error.has_value()) << c.description;
        EXPECT_EQ (error->describe(), c.description);
    }
    EXPECT_FALSE (findError ("plain \xE2\x82\xAC \xF0\x9F\x98\x80").has_value());
}

TEST (Utf8, LossyDecodingReplacesEachBadSequenceOnce)
{
    EXPECT_EQ (decodeLossy ("a\xFF" "b"), "a\xEF\xBF\xBD" "b");
    EXPECT_EQ (decodeLossy ("a\xE2\x82"), "a\xEF\xBF\xBD");
    EXPECT_EQ (decodeLossy ("\xE2\x82\xAC"), "\xE2\x82\xAC");
}

TEST (Utf8, TrimsUnicodeWhiteSpaceAndLowerCasesUnicode)
{
    EXPECT_EQ (trimWhiteSpace ("\xC2\xA0 \t Serum 2\r\n\xE3\x80\x80"), "Serum 2");
    EXPECT_EQ (trimWhiteSpace ("   "), "");
    EXPECT_EQ (toLower ("SYLENTH1 \xC3\x9C" "BER"), "sylenth1 \xC3\xBC" "ber");
}

} // namespace
} // namespace revura::services::utf8
