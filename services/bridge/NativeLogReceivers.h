#pragma once

#include <cstddef>

/** The five receivers through which the services' log records enter the core's log.

    The core defines them (each passes the borrowed UTF-8 text to its own log function of the
    same level); the services call them on whatever thread emits a record.
*/
extern "C"
{
    void logTraceFromNative (const char* text, std::size_t length);
    void logDebugFromNative (const char* text, std::size_t length);
    void logInfoFromNative (const char* text, std::size_t length);
    void logWarnFromNative (const char* text, std::size_t length);
    void logErrorFromNative (const char* text, std::size_t length);
}
