/*
 * Takes log records from the native services through C-linkage functions, one per level. Each one
 * wraps the pointer and length in a string_view without copying, so the text need not end in a
 * NUL, and passes it to the matching revura log function.
 */
#include "services/bridge/NativeLogReceivers.h"

#include "plugin/logging/Logging.h"

#include <string_view>

// The native services' records enter this module's log here, verbatim, on the emitting thread.
extern "C" void logTraceFromNative (const char* text, std::size_t length) { revura::logTrace (std::string_view (text, length)); }
extern "C" void logDebugFromNative (const char* text, std::size_t length) { revura::logDebug (std::string_view (text, length)); }
extern "C" void logInfoFromNative (const char* text, std::size_t length) { revura::logInfo (std::string_view (text, length)); }
extern "C" void logWarnFromNative (const char* text, std::size_t length) { revura::logWarn (std::string_view (text, length)); }
extern "C" void logErrorFromNative (const char* text, std::size_t length) { revura::logError (std::string_view (text, length)); }
