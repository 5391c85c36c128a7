/*
 * Checks parseJSON on accepted and refused text. Accepted text must have an array or an object at
 * the top, and it yields a value whose kinds, numbers and decoded strings the tests read back. Any
 * refused text yields an undefined value instead of an exception. Duplicate keys, numbers outside
 * the double range and nesting depth around maxJsonDepth each get their own case.
 */
#include "elem/JSON.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>

namespace
{

using elem::js::parseJSON;

// The nine elements cover every JSON kind once, plus exponent forms. 1e3 reads as 1000 and
// -0.25E-2 as -0.0025, so a capital E and a signed exponent are both accepted.
TEST(JsonParse, reads_every_kind_inside_an_array)
{
    auto const value = parseJSON(R"([1, -2, 3.5, true, null, "s", {"k": [false]}, 1e3, -0.25E-2])");
    ASSERT_TRUE(value.isArray());
    auto const& items = value.getArray();
    ASSERT_EQ(items.size(), 9u);
    EXPECT_EQ(items[0].getNumber(), 1.0);
    EXPECT_EQ(items[1].getNumber(), -2.0);
    EXPECT_EQ(items[2].getNumber(), 3.5);
    EXPECT_TRUE(items[3].getBool());
    EXPECT_TRUE(items[4].isNull());
    EXPECT_EQ(items[5].getString(), "s");
    EXPECT_FALSE(items[6].getObject().at("k").getArray()[0].getBool());
    EXPECT_EQ(items[7].getNumber(), 1000.0);
    EXPECT_EQ(items[8].getNumber(), -0.0025);
}

// 2147483647 and -9007199254740991 (minus 2^53, plus one) are exact doubles. 18446744073709551615
// is not, so it is compared with the same digits read as a C++ double literal, which rounds to the
// nearest double.
TEST(JsonParse, large_integers_and_ids_stay_exact)
{
    auto const value = parseJSON("[2147483647, 18446744073709551615, -9007199254740991]");
    EXPECT_EQ(value.getArray()[0].getNumber(), 2147483647.0);
    EXPECT_EQ(value.getArray()[1].getNumber(), 18446744073709551615.0);
    EXPECT_EQ(value.getArray()[2].getNumber(), -9007199254740991.0);
}

// Magnitudes past the double range are not refused. 1e400 becomes plus infinity, -1e400 becomes
// minus infinity, and 1e-400 underflows to zero.
TEST(JsonParse, numbers_beyond_double_read_as_javascript_reads_them)
{
    auto const value = parseJSON("[1e400, -1e400, 1e-400]");
    ASSERT_TRUE(value.isArray());
    EXPECT_EQ(value.getArray()[0].getNumber(), std::numeric_limits<double>::infinity());
    EXPECT_EQ(value.getArray()[1].getNumber(), -std::numeric_limits<double>::infinity());
    EXPECT_EQ(value.getArray()[2].getNumber(), 0.0);
}

// The later "a" is dropped rather than replacing the first one, so the object holds two keys and
// "a" stays 1.
TEST(JsonParse, repeated_key_keeps_its_first_value)
{
    auto const value = parseJSON(R"({"a": 1, "b": 2, "a": [3]})");
    ASSERT_TRUE(value.isObject());
    EXPECT_EQ(value.getObject().at("a").getNumber(), 1.0);
    EXPECT_EQ(value.getObject().size(), 2u);
}

TEST(JsonParse, decodes_escapes_and_surrogate_pairs)
{
    auto const value = parseJSON(R"(["\"\\\/\b\f\n\r\t", "\u00e9\u20AC", "\ud83d\ude00", "caf\u00E9 ok"])");
    ASSERT_TRUE(value.isArray());
    EXPECT_EQ(value.getArray()[0].getString(), "\"\\/\b\f\n\r\t");
    EXPECT_EQ(value.getArray()[1].getString(), "\xC3\xA9\xE2\x82\xAC");
    EXPECT_EQ(value.getArray()[2].getString(), "\xF0\x9F\x98\x80");
    EXPECT_EQ(value.getArray()[3].getString(), "caf\xC3\xA9 ok");
}

// Whitespace around the top value is allowed, and empty arrays and objects count as values both at
// the top and nested.
TEST(JsonParse, empty_containers_are_values)
{
    EXPECT_TRUE(parseJSON("[]").isArray());
    EXPECT_TRUE(parseJSON(" {} ").isObject());
    EXPECT_TRUE(parseJSON("[[], {}]").isArray());
}

class JsonParseRejects : public ::testing::TestWithParam<std::string>
{
};

TEST_P(JsonParseRejects, gives_undefined_without_throwing)
{
    // The input is streamed after the check so that a failing case names its text.
    EXPECT_TRUE(parseJSON(GetParam()).isUndefined()) << GetParam();
}

// std::string("[1]\0", 4) keeps the NUL that a plain C string would end at, so even a NUL after a
// complete value is refused. The empty key is refused at the top and when nested. 100000 unclosed
// brackets must still come back undefined, and 600 balanced ones must be deeper than maxJsonDepth.
INSTANTIATE_TEST_SUITE_P(NotAcceptedText, JsonParseRejects,
                         ::testing::Values("5", "\"text\"", "true", "null", "", "   ", "[1,]", "[1 2]", "{\"a\" 1}",
                                           "{\"a\":1,}", "{\"\": 1}", "{\"a\": {\"\": 1}}", "[1] x", "[1] // c",
                                           "/* c */ [1]", "[01]", "[1.]", "[.5]", "[+1]", "[1e]", "[-]", "[NaN]",
                                           "[Infinity]", "[tru]", "[\"a]", "[\"\\x\"]", "[\"\\u12\"]",
                                           "[\"\\ud800\"]", "[\"\\udc00\"]", "[\"\\ud800\\u0041\"]",
                                           std::string("[\"\x01\"]"), std::string("[\"\xFF\"]"),
                                           std::string("[\"\xC3\"]"), std::string("[\"\xED\xA0\x80\"]"),
                                           std::string("[1]\0", 4), std::string(100000, '['),
                                           std::string(600, '[') + std::string(600, ']')));

// Together with the 600-deep refused case, this pins the limit: exactly maxJsonDepth nested arrays
// still parse.
TEST(JsonParse, nesting_within_the_limit_is_accepted)
{
    auto const depth = static_cast<std::size_t>(elem::js::maxJsonDepth);
    EXPECT_TRUE(parseJSON(std::string(depth, '[') + std::string(depth, ']')).isArray());
}

} // namespace
