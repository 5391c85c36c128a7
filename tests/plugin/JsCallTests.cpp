#include "plugin/webview/JsCall.h"

#include <gtest/gtest.h>

namespace revura
{
namespace
{
TEST (JsCall, calls_the_page_function_only_when_it_exists)
{
    EXPECT_EQ (buildJsCall ("__receiveStateUpdate__", "`{}`"),
               "\n"
               "(function() {\n"
               "  if (typeof globalThis.__receiveStateUpdate__ !== 'function')\n"
               "    return false;\n"
               "\n"
               "  globalThis.__receiveStateUpdate__(`{}`);\n"
               "  return true;\n"
               "})();\n");
}

TEST (JsCall, inserts_arguments_unchanged_even_when_they_look_like_placeholders)
{
    const auto script = buildJsCall ("f", "'%functionName%', 1");
    EXPECT_NE (script.find ("globalThis.f('%functionName%', 1);"), std::string::npos);
}

struct LiteralCase
{
    std::string text;
    std::string literal;
};

class TemplateLiteral : public ::testing::TestWithParam<LiteralCase> {};

TEST_P (TemplateLiteral, wraps_in_backticks_and_doubles_backslashes_only)
{
    EXPECT_EQ (toJsTemplateLiteral (GetParam().text), GetParam().literal);
}

INSTANTIATE_TEST_SUITE_P (JsCall, TemplateLiteral, ::testing::Values (
    LiteralCase { "", "``" },
    LiteralCase { "\\", "`\\\\`" },
    LiteralCase { R"({"a":"b\"c"})", R"(`{"a":"b\\"c"}`)" },
    LiteralCase { "`${x}`", "``${x}``" }));
} // namespace
} // namespace revura
