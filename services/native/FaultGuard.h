#pragma once

#include "services/bridge/EntryPoints.h"

#include <string_view>

namespace revura::services
{

/** The error slot for text, its buffer from the core's allocation function. */
BridgeErrorSlot makeErrorSlot (std::string_view text) noexcept;

/** Runs one native operation so that nothing it throws leaves the entry point.

    A NativeError becomes its text. Anything else is an internal fault: it is written to the
    standard error stream with the operation's name and reported as an ordinary failure, so a
    fault inside the services never takes the host down.
*/
template <typename Operation>
BridgeErrorSlot runGuarded (std::string_view operationName, Operation&& operation) noexcept;

BridgeErrorSlot reportNativeError (const char* text) noexcept;
BridgeErrorSlot reportInternalFault (std::string_view operationName, const char* text) noexcept;

} // namespace revura::services

#include "services/native/NativeError.h"

#include <exception>

template <typename Operation>
revura::services::BridgeErrorSlot revura::services::runGuarded (std::string_view operationName, Operation&& operation) noexcept
{
    try
    {
        operation();
        return {};
    }
    catch (const NativeError& error)
    {
        return reportNativeError (error.what());
    }
    catch (const std::exception& error)
    {
        return reportInternalFault (operationName, error.what());
    }
    catch (...)
    {
        return reportInternalFault (operationName, "unknown exception");
    }
}
