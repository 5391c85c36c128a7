/*
 * Collects every line the native log receivers get into one process-wide list behind a mutex, so
 * tests can take a snapshot with capturedLines and empty it with clearCapturedLines. The five
 * extern C receivers differ only in the level they pass to capture: 0 for trace up to 4 for error.
 */
#include "CapturedLog.h"

#include "services/bridge/NativeLogReceivers.h"

#include <mutex>

namespace revura::services::testing
{
namespace
{
std::mutex linesMutex;
std::vector<CapturedLine> lines;

void capture (int level, const char* text, std::size_t length)
{
    const std::scoped_lock lock (linesMutex);
    // The text is copied using its length, so it need not end in a null byte.
    lines.push_back ({ level, std::string (text, length) });
}
} // namespace

std::vector<CapturedLine> capturedLines()
{
    const std::scoped_lock lock (linesMutex);
    // Returns a copy of the list, so callers can inspect it while other threads keep logging.
    return lines;
}

void clearCapturedLines()
{
    const std::scoped_lock lock (linesMutex);
    lines.clear();
}

} // namespace revura::services::testing

using revura::services::testing::capture;

extern "C" void logTraceFromNative (const char* text, std::size_t length) { capture (0, text, length); }
extern "C" void logDebugFromNative (const char* text, std::size_t length) { capture (1, text, length); }
extern "C" void logInfoFromNative (const char* text, std::size_t length) { capture (2, text, length); }
extern "C" void logWarnFromNative (const char* text, std::size_t length) { capture (3, text, length); }
extern "C" void logErrorFromNative (const char* text, std::size_t length) { capture (4, text, length); }
