/*
 * Writes text as a double-quoted literal for log lines, escaping quotes, backslashes and control
 * characters byte by byte.
 */
#include "DebugText.h"

#include <cstdio>

namespace revura::gear
{

std::string debugQuoted (std::string_view text)
{
    std::string quoted = "\"";
    for (const char c : text)
    {
        switch (c)
        {
            case '"': quoted += "\\\""; break;
            case '\\': quoted += "\\\\"; break;
            case '\n': quoted += "\\n"; break;
            case '\r': quoted += "\\r"; break;
            case '\t': quoted += "\\t"; break;
            default:
                if (static_cast<unsigned char> (c) < 0x20 || c == 0x7F)
                {
                    char escaped[8];
                    std::snprintf (escaped, sizeof (escaped), "\\u{%x}", static_cast<unsigned> (static_cast<unsigned char> (c)));
                    quoted += escaped;
                }
                else
                {
                    quoted += c;
                }
        }
    }
    return quoted + "\"";
}

} // namespace revura::gear
