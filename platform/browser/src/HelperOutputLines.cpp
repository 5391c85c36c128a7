/*
 * Reassembles the helper's raw output into log messages and guesses each message's level from the
 * GLib message layout. append splits bytes into lines capped at maxLineBytes and joins indented
 * continuation lines onto the open message with one space. It passes each finished message to the
 * sink with its level. flush releases a pending partial line and the open message, for when no
 * more output will come.
 */
#include "revura/browser/HelperOutputLines.h"

#include <array>
#include <utility>

namespace revura::browser
{
namespace
{
    bool continuesMessage (std::string_view line) noexcept
    {
        return ! line.empty() && (line.front() == ' ' || line.front() == '\t');
    }

    std::string_view withoutLeadingSpace (std::string_view line) noexcept
    {
        const auto first = line.find_first_not_of (" \t");
        return first == std::string_view::npos ? std::string_view() : line.substr (first);
    }
} // namespace

void HelperOutputLines::append (std::string_view bytes, const Sink& sink)
{
    for (;;)
    {
        const auto end = bytes.find ('\n');
        const auto taken = bytes.substr (0, end);
        // Over-long lines are cut. With a limit of 8, "abcdefghij\n" gives the line "abcdefgh",
        // then "ij" on the next pass.
        const auto room = maxLineBytes - partialLine.size();

        if (end == std::string_view::npos && taken.size() < room)
        {
            partialLine.append (taken);
            break;
        }

        const auto piece = taken.substr (0, room);
        partialLine.append (piece);
        // The newline is skipped only when the whole line fitted. A cut line keeps its remainder
        // for the next pass.
        bytes.remove_prefix (piece.size() + (piece.size() == taken.size() && end != std::string_view::npos ? 1 : 0));
        takeLine (std::exchange (partialLine, {}), sink);
    }

    // A continuation comes in the same write as its first line.
    if (partialLine.empty())
        emitMessage (sink);
}

void HelperOutputLines::flush (const Sink& sink)
{
    if (! partialLine.empty())
        takeLine (std::exchange (partialLine, {}), sink);
    emitMessage (sink);
}

void HelperOutputLines::takeLine (std::string_view line, const Sink& sink)
{
    // Dropping a trailing CR makes CRLF output read the same as LF output.
    if (! line.empty() && line.back() == '\r')
        line.remove_suffix (1);

    // An indented line with no open message starts a new message, with its leading whitespace
    // removed.
    if (continuesMessage (line) && ! message.empty())
    {
        const auto rest = withoutLeadingSpace (line);
        // A continuation that would push the message past maxLineBytes ends it, and that
        // continuation starts the next message.
        if (message.size() + 1 + rest.size() > maxLineBytes)
            emitMessage (sink);
        if (! rest.empty())
            message.append (message.empty() ? "" : " ").append (rest);
        return;
    }

    emitMessage (sink);
    message = withoutLeadingSpace (line);
}

void HelperOutputLines::emitMessage (const Sink& sink)
{
    if (message.empty())
        return;

    const auto text = std::exchange (message, {});
    if (sink)
        sink (levelOfHelperOutput (text), text);
}

HelperLogLevel levelOfHelperOutput (std::string_view message) noexcept
{
    // GLib writes "(program:pid): Domain-Level: time: text", with " **" after the level when it
    // is an error, a critical or a warning.
    auto head = message;
    // For "(helper:12): Gdk-WARNING **: 10:00: text", the head becomes "Gdk-WARNING **", is marked
    // alarming, shortens to "Gdk-WARNING", and yields level "WARNING", so warn.
    if (head.starts_with ('('))
        if (const auto close = head.find ("): "); close != std::string_view::npos)
            head.remove_prefix (close + 3);
    head = head.substr (0, head.find (':'));
    const auto alarming = head.ends_with (" **");
    if (alarming)
        head.remove_suffix (3);
    // A space in the head means it is not a GLib prefix, so plain text such as "some text: x"
    // counts as a warning.
    if (head.find (' ') != std::string_view::npos)
        return HelperLogLevel::warn;
    const auto level = head.substr (head.rfind ('-') + 1); // the whole head when there is no domain

    struct Named
    {
        std::string_view name;
        bool alarming;
        HelperLogLevel level;
    };
    constexpr std::array levels {
        Named { "ERROR", true, HelperLogLevel::error }, Named { "CRITICAL", true, HelperLogLevel::error },
        Named { "WARNING", true, HelperLogLevel::warn }, Named { "Message", false, HelperLogLevel::info },
        Named { "INFO", false, HelperLogLevel::info },   Named { "DEBUG", false, HelperLogLevel::debug },
    };
    for (const auto& named : levels)
        if (level == named.name && alarming == named.alarming)
            return named.level;
    return HelperLogLevel::warn;
}

} // namespace revura::browser
