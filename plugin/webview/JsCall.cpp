/*
 * Builds script text for the page. buildJsCall fills a template by plain text replacement, so its
 * arguments must already be valid script. toJsTemplateLiteral makes such script text from
 * arbitrary strings.
 */
#include "JsCall.h"

#include "ReplaceAll.h"

namespace revura
{

std::string buildJsCall (std::string_view functionName, std::string_view arguments)
{
    std::string script = "\n"
                         "(function() {\n"
                         "  if (typeof globalThis.%functionName% !== 'function')\n"
                         "    return false;\n"
                         "\n"
                         "  globalThis.%functionName%(%arguments%);\n"
                         "  return true;\n"
                         "})();\n";
    replaceAll (script, "%functionName%", functionName);
    replaceAll (script, "%arguments%", arguments);
    return script;
}

std::string toJsTemplateLiteral (std::string_view text)
{
    std::string literal = "`";
    literal.reserve (text.size() + 2);
    for (std::size_t i = 0; i < text.size(); ++i)
    {
        const auto c = text[i];
        // "$" is escaped only before "{": "a$b" stays as it is, and "${x}" becomes "\${x}".
        const bool opensSubstitution = c == '$' && i + 1 < text.size() && text[i + 1] == '{';
        if (c == '\\' || c == '`' || opensSubstitution)
            literal += '\\';
        literal += c;
    }
    literal += '`';
    return literal;
}

} // namespace revura
