/*
 * Checks that nestsDeeperThan tells whether arrays and objects nest more than a limit, counting
 * brackets inside strings as text, and that parseDepthLimited parses texts up to maximumJsonDepth.
 * Deeper texts, and texts that are not JSON, come back as discarded values.
 */
#include <revura/json/DepthLimitedJson.h>

#include <gtest/gtest.h>

#include <string>

namespace revura::json
{
namespace
{
// nestedArrays(3) is "[[[]]]": three levels, six characters.
std::string nestedArrays (std::size_t depth)
{
    return std::string (depth, '[') + std::string (depth, ']');
}

struct DepthCase
{
    std::string text;
    std::size_t limit;
    bool deeper;
};

class JsonDepth : public ::testing::TestWithParam<DepthCase> {};

TEST_P (JsonDepth, counts_only_the_nesting_of_arrays_and_objects)
{
    EXPECT_EQ (nestsDeeperThan (GetParam().text, GetParam().limit), GetParam().deeper) << GetParam().text;
}

// For example {"a":[{"b":[]}]} nests object, array, object, array: four levels, so it is deeper
// than 3 but not deeper than 4. In the last case "\\" closes after an escaped backslash, so the
// [[]] that follows counts as two levels.
INSTANTIATE_TEST_SUITE_P (DepthLimitedJson, JsonDepth, ::testing::Values (
    DepthCase { "1", 0, false },
    DepthCase { "[]", 0, true },
    DepthCase { "[]", 1, false },
    DepthCase { R"({"a":[{"b":[]}]})", 3, true },
    DepthCase { R"({"a":[{"b":[]}]})", 4, false },
    DepthCase { R"([[],[],[[]]])", 3, false },
    // Brackets in strings are text, also behind escaped quotes and backslashes.
    DepthCase { R"(["[[[[", "{{{{"])", 1, false },
    DepthCase { R"(["\"[[[[", "\\", "]]"])", 1, false },
    DepthCase { R"(["\\"][[]])", 1, true }));

TEST (DepthLimitedJson, parses_texts_up_to_the_limit)
{
    const auto value = parseDepthLimited (nestedArrays (maximumJsonDepth));
    ASSERT_FALSE (value.is_discarded());
    // dump writes nested empty arrays without spaces, so a length of 2 × depth shows that every
    // level was kept.
    EXPECT_EQ (value.dump().size(), 2 * maximumJsonDepth);

    EXPECT_EQ (parseDepthLimited (R"({"a":[1,"]"]})"), nlohmann::json::parse (R"({"a":[1,"]"]})"));
}

TEST (DepthLimitedJson, refuses_deeper_texts_and_texts_that_are_no_json)
{
    EXPECT_TRUE (parseDepthLimited (nestedArrays (maximumJsonDepth + 1)).is_discarded());
    // 50000 levels, far past the limit, must also be refused rather than parsed.
    EXPECT_TRUE (parseDepthLimited (nestedArrays (50000)).is_discarded());
    EXPECT_TRUE (parseDepthLimited (std::string (50000, '{')).is_discarded());
    EXPECT_TRUE (parseDepthLimited ("{\"a\":").is_discarded());
    EXPECT_TRUE (parseDepthLimited ("").is_discarded());
}
} // namespace
} // namespace revura::json
