/*
 * Splits argv from index first into positional words and "--name" options, then reads options back
 * as text, numbers or flags.
 */
#include "Arguments.h"

#include <stdexcept>

namespace revura::host
{

Arguments::Arguments (int argc, char** argv, int first)
{
    for (int i = first; i < argc; ++i)
    {
        const std::string word = argv[i];
        if (word.rfind ("--", 0) != 0)
        {
            words.push_back (word);
            continue;
        }

        const auto name = word.substr (2);
        // The next word becomes the value unless it also starts with "--". For example, "--rate
        // 48000 --midi" gives rate "48000" and midi "true". A repeated name keeps its last value.
        if (i + 1 < argc && std::string (argv[i + 1]).rfind ("--", 0) != 0)
            options[name] = argv[++i];
        else
            options[name] = "true";
    }
}

std::optional<std::string> Arguments::option (const std::string& name) const
{
    const auto found = options.find (name);
    if (found == options.end())
        return std::nullopt;
    return found->second;
}

double Arguments::number (const std::string& name, double fallback) const
{
    const auto text = option (name);
    if (! text)
        return fallback;
    try
    {
        // stod accepts a numeric prefix, so "12abc" gives 12. Text with no number at all throws
        // and is reported with the option name.
        return std::stod (*text);
    }
    catch (const std::exception&)
    {
        throw std::runtime_error ("--" + name + " needs a number, not \"" + *text + "\"");
    }
}

bool Arguments::flag (const std::string& name) const
{
    // True only for the exact text "true", so "--x yes" reads as false.
    return option (name) == "true";
}

} // namespace revura::host
