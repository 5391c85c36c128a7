/*
 * Tests buildJsCall, which wraps a call to a named global function in a self-invoking script, and
 * toJsTemplateLiteral, which turns any text into a JavaScript template literal. The literal is
 * checked two ways: as exact strings, and by running a batch of literals in node, whose JSON
 * output must give back the original texts and leave a flag untouched.
 */
#include "plugin/webview/JsCall.h"

#include <gtest/gtest.h>
#include <juce_core/juce_core.h>
#include <nlohmann/json.hpp>

namespace revura
{
namespace
{
TEST (JsCall, calls_the_page_function_only_when_it_exists)
{
    // The typeof guard lets a page that has not defined the function yet return false instead of
    // throwing, and the returned boolean tells the caller whether the call ran.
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
    // Arguments are pasted in verbatim, so text shaped like a placeholder must not be replaced
    // with the function name.
    const auto script = buildJsCall ("f", "'%functionName%', 1");
    EXPECT_NE (script.find ("globalThis.f('%functionName%', 1);"), std::string::npos);
}

struct LiteralCase
{
    std::string text;
    std::string literal;
};

class TemplateLiteral : public ::testing::TestWithParam<LiteralCase> {};

TEST_P (TemplateLiteral, escapes_backslashes_backticks_and_substitutions)
{
    EXPECT_EQ (toJsTemplateLiteral (GetParam().text), GetParam().literal);
}

// Worked cases: "`${x}`" gets each backtick escaped and "${" escaped, giving `\`\${x}\``. In
// "a$${b" only the dollar directly before the brace is escaped. "$x {y} $" has no "${" pair and
// stays as it is.
INSTANTIATE_TEST_SUITE_P (JsCall, TemplateLiteral, ::testing::Values (
    LiteralCase { "", "``" },
    LiteralCase { "\\", "`\\\\`" },
    LiteralCase { R"({"a":"b\"c"})", R"(`{"a":"b\\"c"}`)" },
    LiteralCase { "`${x}`", "`\\`\\${x}\\``" },
    LiteralCase { "$x {y} $", "`$x {y} $`" },
    LiteralCase { "a$${b", "`a$\\${b`" }));

// What a JavaScript engine makes of the literal must be the text itself: nothing of the text may
// end the literal or run as a substitution.
TEST (JsCall, template_literal_evaluates_to_the_text_in_a_javascript_engine)
{
    // The path is fixed, so any machine without node at exactly that location skips the test
    // rather than failing.
    if (! juce::File ("/usr/bin/node").existsAsFile())
        GTEST_SKIP() << "node is not installed";

    const std::vector<std::string> texts {
        "plain", "back\\slash\\", "`; globalThis.pwned = 1; `", "${globalThis.pwned = 1}", "\\${x}", "\\`",
        "line\nbreak", "$", "{}", "caf\xc3\xa9 \xf0\x9f\x8e\xb5"
    };

    // All literals go into one array so a single node run checks them all. pwned starts at 0, and
    // any text that broke out of its literal or ran a substitution would set it to 1.
    std::string script = "globalThis.pwned = 0; const values = [";
    for (const auto& text : texts)
        script += toJsTemplateLiteral (text) + ",";
    script += "]; process.stdout.write(JSON.stringify({ values, pwned: globalThis.pwned }));";

    const auto file = juce::File::createTempFile (".js");
    ASSERT_TRUE (file.replaceWithText (juce::String::fromUTF8 (script.c_str()), false, false, nullptr));

    juce::ChildProcess node;
    ASSERT_TRUE (node.start (juce::StringArray { "/usr/bin/node", file.getFullPathName() }));
    const auto output = node.readAllProcessOutput().toStdString();
    file.deleteFile();

    // JSON comparison is exact, so newlines, backslashes and multi-byte UTF-8 must all come back
    // unchanged.
    const auto expected = nlohmann::json { { "values", texts }, { "pwned", 0 } };
    EXPECT_EQ (nlohmann::json::parse (output), expected) << output;
}
} // namespace
} // namespace revura
