/*
 * Turns version text into three numbers and never fails. parse_lenient_version splits off the
 * first three dot-separated pieces, and readPiece reads each one, giving 0 for a piece it cannot
 * read.
 */
#include "LenientVersion.h"

#include <array>
#include <limits>

namespace revura::gear
{
namespace
{
std::uint64_t readPiece (std::string_view piece)
{
    if (! piece.empty() && piece.front() == '+')
        piece.remove_prefix (1);
    if (piece.empty())
        return 0;
    std::uint64_t value = 0;
    for (const char c : piece)
    {
        if (c < '0' || c > '9')
            return 0;
        const auto digit = static_cast<std::uint64_t> (c - '0');
        // Stops before the next digit would pass the 64-bit maximum, so such a piece becomes 0
        // rather than wrapping.
        if (value > (std::numeric_limits<std::uint64_t>::max() - digit) / 10)
            return 0;
        value = value * 10 + digit;
    }
    return value;
}
} // namespace

LenientVersion parse_lenient_version (std::string_view text)
{
    std::array<std::string_view, 3> pieces;
    for (std::size_t i = 0; i < pieces.size(); ++i)
    {
        const auto dot = text.find ('.');
        // Only the last piece may lack a following dot, so "1.2" runs out at the second piece and
        // gives 0.0.0.
        if (dot == std::string_view::npos && i < pieces.size() - 1)
            return {};
        pieces[i] = text.substr (0, dot);
        text.remove_prefix (dot == std::string_view::npos ? text.size() : dot + 1);
    }
    return { readPiece (pieces[0]), readPiece (pieces[1]), readPiece (pieces[2]) };
}

} // namespace revura::gear
