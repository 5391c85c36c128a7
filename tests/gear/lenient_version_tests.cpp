/*
 * parse_lenient_version turns a version string into three numbers: fewer than three dot-separated
 * fields give 0.0.0, fields after the third are ignored, and each field that is not a plain
 * unsigned number (an optional leading "+" is allowed) becomes 0 on its own.
 */
#include <gear/LenientVersion.h>

#include <gtest/gtest.h>

namespace revura::gear
{
namespace
{

TEST (LenientVersionTest, reads_the_first_three_numbers_and_zero_for_anything_else)
{
    // "1.2.3-beta" gives patch 0 because the whole field must be a number; 2^64 overflows to 0.
    const struct
    {
        std::string_view text;
        LenientVersion expected;
    } cases[] = {
        { "1.2.3", { 1, 2, 3 } },
        { "1.2.3.4", { 1, 2, 3 } },
        { "1.2", { 0, 0, 0 } },
        { "", { 0, 0, 0 } },
        { "2.0", { 0, 0, 0 } },
        { "+1.2.3", { 1, 2, 3 } },
        { "1.2.3-beta", { 1, 2, 0 } },
        { "1..3", { 1, 0, 3 } },
        { "1.2.x", { 1, 2, 0 } },
        { " 1.2.3", { 0, 2, 3 } },
        { "-1.2.3", { 0, 2, 3 } },
        { "+.2.3", { 0, 2, 3 } },
        { "18446744073709551615.1.1", { 18446744073709551615u, 1, 1 } },
        { "18446744073709551616.1.1", { 0, 1, 1 } },
        { "...", { 0, 0, 0 } },
    };
    for (const auto& c : cases)
        EXPECT_EQ (parse_lenient_version (c.text), c.expected) << c.text;
}

TEST (LenientVersionTest, compares_major_then_minor_then_patch)
{
    EXPECT_LT (parse_lenient_version ("1.9.9"), parse_lenient_version ("2.0.0"));
    EXPECT_LT (parse_lenient_version ("1.2.9"), parse_lenient_version ("1.10.0"));
    // Leading zeros and a fourth field do not affect equality.
    EXPECT_EQ (parse_lenient_version ("1.2.3"), parse_lenient_version ("01.2.3.99"));
}

} // namespace
} // namespace revura::gear
