/*
 * Checks how Values turn into text and into nlohmann JSON. A parameterised suite pairs each Value
 * with the exact string its toString must give. Further tests check that printed text parses back
 * through parseJSON, that elemValueToJson drops kinds JSON cannot hold, and that reading a Value
 * as the wrong kind throws std::bad_variant_access with its standard message.
 */
#include "elem/JSON.h"
#include "elem/Value.h"
#include "elem/ValueToJson.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace
{

using namespace elem::js;

// One row of the table: a Value and the exact text expected from it. EXPECT_EQ compares that text
// by content with the returned string.
struct PrintCase
{
    Value value;
    char const* text;
};

class ValuePrinter : public ::testing::TestWithParam<PrintCase>
{
};

TEST_P(ValuePrinter, prints_the_page_text_form)
{
    EXPECT_EQ(GetParam().value.toString(), GetParam().text);
}

// Numbers always print with a fraction or exponent, so 60 prints as 60.0, also inside arrays and
// objects. NaN and infinity print null, and object keys come out sorted. A Float32Array element is
// widened to double before printing, and Float64Array and Function values print as empty text.
INSTANTIATE_TEST_SUITE_P(
    Kinds, ValuePrinter,
    ::testing::Values(PrintCase {Value(), "null"}, PrintCase {Value(Null {}), "null"}, PrintCase {Value(true), "true"},
                      PrintCase {Value(false), "false"}, PrintCase {Value(60), "60.0"}, PrintCase {Value(-0.0), "-0.0"},
                      PrintCase {Value(0.1), "0.1"}, PrintCase {Value(1.0 / 3.0), "0.3333333333333333"},
                      PrintCase {Value(1e21), "1e+21"}, PrintCase {Value(1.5e-7), "1.5e-07"},
                      PrintCase {Value(std::nan("")), "null"},
                      PrintCase {Value(std::numeric_limits<double>::infinity()), "null"},
                      PrintCase {Value("a\"b\\c\n\x01"), "\"a\\\"b\\\\c\\n\\u0001\""},
                      PrintCase {Value("\xC3\xA9"), "\"\xC3\xA9\""},
                      PrintCase {Value("bad\xFFz"), "\"bad\xEF\xBF\xBDz\""},
                      PrintCase {Value(Array {1, "x", Array {}}), "[1.0, \"x\", []]"},
                      PrintCase {Value(Object {{"type", "meter"}, {"event", Object {{"max", 1}, {"min", -1}}}}),
                                 "{\"event\": {\"max\": 1.0, \"min\": -1.0}, \"type\": \"meter\"}"},
                      PrintCase {Value(Object {}), "{}"},
                      PrintCase {Value(Float32Array {0.5f, 0.1f}), "[0.5, 0.10000000149011612]"},
                      PrintCase {Value(Float64Array {1.0}), ""},
                      PrintCase {Value(Function([](Array const&) { return Value(); })), ""}));

TEST(ValuePrinter, events_document_reads_back_as_json)
{
    Value const document(Object {{"events", Array {}}});
    EXPECT_EQ(document.toString(), "{\"events\": []}");
    // Parsing the printed text back as an object shows that the ", " and ": " separators still
    // form valid JSON.
    EXPECT_TRUE(parseJSON(document.toString()).isObject());
}

// Arrays, typed arrays and null all become JSON null, and integer inputs come back as
// floating-point numbers.
TEST(ValueToJson, keeps_objects_strings_numbers_and_booleans_only)
{
    Value const value(Object {{"a", Array {1, 2}}, {"b", 3}, {"c", "x"}, {"d", true}, {"e", Null {}}, {"f", Object {{"g", 1.5}}}});
    auto const json = elemValueToJson(value);
    EXPECT_TRUE(json["a"].is_null());
    EXPECT_TRUE(json["b"].is_number_float());
    EXPECT_EQ(json["b"].get<double>(), 3.0);
    EXPECT_EQ(json["c"], "x");
    EXPECT_EQ(json["d"], true);
    EXPECT_TRUE(json["e"].is_null());
    EXPECT_EQ(json["f"]["g"].get<double>(), 1.5);
    EXPECT_TRUE(elemValueToJson(Value(Float32Array {1.0f})).is_null());
}

TEST(Value, wrong_kind_access_throws_bad_variant_access)
{
    // Whatever "{}x" parses to is not an array here, so FAIL is reached only if getArray returns
    // without throwing.
    try
    {
        (void) parseJSON("{}x").getArray();
        FAIL();
    }
    catch (std::bad_variant_access const& e)
    {
        EXPECT_STREQ(e.what(), "bad variant access");
    }
}

} // namespace
