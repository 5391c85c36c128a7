#pragma once

#include <string_view>

namespace revura
{

/** The process-wide logger of the plug-in.

    The first call of setupLogging in a process decides where the log lies: a rotating "log.txt"
    (1 MiB a file, three old files kept) in the given folder gets every level, and a coloured
    console on standard error gets warnings and errors only (standard output belongs to the
    host, whose scripts may read it; a file that cannot be created is reported there too). Later calls,
    also from instances with other data folders, change nothing, so every instance of one module
    logs into the same file. The logger is private to the module that holds this code: it is not
    registered in spdlog's global registry, so two plug-ins in one host never share it.

    The five log functions take the message verbatim (braces are not format fields) and do
    nothing until setupLogging has run.

    Threads: setupLogging runs where processors are constructed (the host's thread; processors
    are never constructed concurrently). The log functions may be called from any thread; each
    sink takes its own lock and every message is flushed at once.
*/
void setupLogging (std::string_view logsFolderPath);

void logTrace (std::string_view message);
void logDebug (std::string_view message);
void logInfo (std::string_view message);
void logWarn (std::string_view message);
void logError (std::string_view message);

} // namespace revura
