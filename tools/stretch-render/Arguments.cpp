/*
 * Parses the stretch-render command line into Arguments, or into a one-line error message. Words
 * are taken left to right. --engine sets a flag, --ratio and --semitones each consume the next
 * word as a finite number, any other word starting with -- is rejected, and the remaining words
 * are file names. Both numbers and exactly two files are required, and a repeated option keeps its
 * last value.
 */
#include "Arguments.h"

#include <charconv>
#include <cmath>
#include <optional>

namespace revura::stretchrender
{
namespace
{
// from_chars accepts no leading plus, so one is skipped, but not when a minus follows it: "+7"
// parses as 7, while "+-5" is kept whole and fails. Trailing text, NaN and infinity give no value.
std::optional<double> finiteNumber (const std::string& text)
{
    // Transpositions are written with their sign, "+7" as well as "-5".
    const auto* begin = text.data() + (text.size() > 1 && text[0] == '+' && text[1] != '-' ? 1 : 0);
    double value = 0.0;
    const auto* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars (begin, end, value);
    if (error != std::errc() || stop != end || ! std::isfinite (value))
        return std::nullopt;
    return value;
}
} // namespace

std::variant<Arguments, std::string> parseArguments (const std::vector<std::string>& words)
{
    Arguments arguments;
    bool hasRatio = false, hasSemitones = false;
    std::vector<std::string> files;
    for (std::size_t i = 0; i < words.size(); ++i)
    {
        const auto& word = words[i];
        if (word == "--engine")
            arguments.engine = true;
        else if (word == "--ratio" || word == "--semitones")
        {
            // An option given as the last word has no number to consume.
            if (i + 1 == words.size())
                return word + " needs a number";
            const auto number = finiteNumber (words[++i]);
            if (! number)
                return word + " needs a number, not \"" + words[i] + "\"";
            if (word == "--ratio")
            {
                // Zero and negative ratios are refused; semitones may have any sign.
                if (*number <= 0.0)
                    return "--ratio must be greater than 0, not " + words[i];
                arguments.ratio = *number;
                hasRatio = true;
            }
            else
            {
                arguments.semitones = *number;
                hasSemitones = true;
            }
        }
        else if (word.starts_with ("--"))
            return "unknown option " + word;
        else
            files.push_back (word);
    }
    // When both are missing, the message names --ratio.
    if (! hasRatio || ! hasSemitones)
        return std::string (hasRatio ? "--semitones" : "--ratio") + " is missing";
    if (files.size() != 2)
        return "expected an input and an output file, got " + std::to_string (files.size()) + " file names";
    arguments.input = files[0];
    arguments.output = files[1];
    return arguments;
}

} // namespace revura::stretchrender
