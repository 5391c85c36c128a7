#include "services/native/FaultGuard.h"

#include "services/bridge/BridgeError.h"

#include <cstdio>
#include <string>

namespace revura::services
{

BridgeErrorSlot makeErrorSlot (std::string_view text) noexcept
{
    // An allocation that fails here leaves nothing to report with: the noexcept ends the process.
    return { revura_bridge_allocate_error (text.data(), text.size()), text.size() };
}

BridgeErrorSlot reportNativeError (const char* text) noexcept
{
    return makeErrorSlot (text);
}

BridgeErrorSlot reportInternalFault (std::string_view operationName, const char* text) noexcept
{
    const std::string message = "internal fault in " + std::string (operationName) + ": " + text;
    std::fprintf (stderr, "%s\n", message.c_str());
    return makeErrorSlot (message);
}

} // namespace revura::services
