#pragma once

#include "revura/browser/HelperLogLevel.h"

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace revura::browser
{

/** Turns what the web view helper and the processes it starts write to standard output and
    error into messages for the plug-in's log, each with a level.

    A message is a line; lines that start with white space continue the one before (GLib
    indents the rest of a message that way) and are joined to it with one space. A line longer
    than `maxLineBytes` is cut into messages of that size, so a helper that never ends a line
    cannot grow the buffer. The level comes from GLib's "<domain>-<LEVEL> **:" prefix; a line
    without one is a warning (these processes have nothing else to say there).

    Threading: one thread.
*/
class HelperOutputLines
{
public:
    using Sink = std::function<void (HelperLogLevel level, std::string_view text)>;

    static constexpr std::size_t maxLineBytes = 4096;

    /** Adds what was read and hands every message it completes to `sink`. A message is complete
        when a later line does not continue it, or when the bytes read so far end after it (a
        continuation is written together with its first line).
    */
    void append (std::string_view bytes, const Sink& sink);

    /** Hands what is left over (a last line without its end) to `sink`. */
    void flush (const Sink& sink);

private:
    void takeLine (std::string_view line, const Sink& sink);
    void emitMessage (const Sink& sink);

    std::string partialLine;
    std::string message;
};

/** The level of one message the helper's processes wrote. */
HelperLogLevel levelOfHelperOutput (std::string_view message) noexcept;

} // namespace revura::browser
