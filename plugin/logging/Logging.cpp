#include "Logging.h"

#include <spdlog/logger.h>
#include <spdlog/pattern_formatter.h>
#include <spdlog/sinks/rotating_file_sink.h>
#include <spdlog/sinks/stdout_color_sinks.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace revura
{
namespace
{
constexpr const char* loggerName = "revura-logger";
constexpr const char* linePattern = "[%D %T.%f][tid:%t][%l] %v";
constexpr const char* lineEnd = "\r\n";
constexpr std::size_t maxLogFileBytes = 1'048'576;
constexpr std::size_t rotatedLogFiles = 3;

// Owned for the life of the module and deleted when it unloads.
std::unique_ptr<spdlog::logger> globalLogger;

std::unique_ptr<spdlog::formatter> makeLineFormatter()
{
    return std::make_unique<spdlog::pattern_formatter> (linePattern, spdlog::pattern_time_type::local, lineEnd);
}

void logAt (spdlog::level::level_enum level, std::string_view message)
{
    if (globalLogger == nullptr)
        return;

    // spdlog's string_view overload writes the text as it stands; no format fields are parsed.
    globalLogger->log (spdlog::source_loc {}, level, spdlog::string_view_t { message.data(), message.size() });
}
} // namespace

void setupLogging (std::string_view logsFolderPath)
{
    if (globalLogger != nullptr)
        return;

    std::vector<spdlog::sink_ptr> sinks;

    // The host's standard output is the host's own (scripts read it); the console gets what a
    // user watching a terminal needs to see, the file keeps everything.
    auto console = std::make_shared<spdlog::sinks::stderr_color_sink_mt> (spdlog::color_mode::automatic);
    console->set_level (spdlog::level::warn);
    console->set_formatter (makeLineFormatter());
    sinks.push_back (console);

    try
    {
        const auto filePath = std::string (logsFolderPath) + "/log.txt";
        auto file = std::make_shared<spdlog::sinks::rotating_file_sink_mt> (filePath, maxLogFileBytes, rotatedLogFiles, false);
        file->set_formatter (makeLineFormatter());
        file->set_level (spdlog::level::trace);
        sinks.push_back (file);
    }
    catch (const spdlog::spdlog_ex& e)
    {
        std::fputs (("failed to create log file: " + std::string (e.what()) + "\n").c_str(), stderr);
    }

    globalLogger = std::make_unique<spdlog::logger> (loggerName, sinks.begin(), sinks.end());
    globalLogger->set_level (spdlog::level::trace);
    globalLogger->flush_on (spdlog::level::trace);
}

void logTrace (std::string_view message) { logAt (spdlog::level::trace, message); }
void logDebug (std::string_view message) { logAt (spdlog::level::debug, message); }
void logInfo (std::string_view message) { logAt (spdlog::level::info, message); }
void logWarn (std::string_view message) { logAt (spdlog::level::warn, message); }
void logError (std::string_view message) { logAt (spdlog::level::err, message); }

} // namespace revura
