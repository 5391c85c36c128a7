/*
 * Tests runGuarded, which turns a callable's outcome into a BridgeErrorSlot. Success gives a null
 * message, a NativeError gives its own text, and any other thrown value gives an internal fault
 * text naming the operation.
 */
#include "services/bridge/BridgeError.h"
#include "services/native/FaultGuard.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace revura::services
{
namespace
{
// Reads the slot's text through a BridgeError; a null message stands for success.
std::string takeMessage (BridgeErrorSlot slot)
{
    if (slot.message == nullptr)
        return "<success>";
    const BridgeError error (slot.message, slot.length);
    return error.what();
}

TEST (FaultGuard, NativeErrorsCrossAsTheirTextAndFaultsAsOrdinaryFailures)
{
    EXPECT_EQ (takeMessage (runGuarded ("op", [] {})), "<success>");
    EXPECT_EQ (takeMessage (runGuarded ("op", [] { throw NativeError ("value must not be empty"); })), "value must not be empty");
    EXPECT_EQ (takeMessage (runGuarded ("proxy_post_request", [] { throw std::runtime_error ("client not created"); })),
               "internal fault in proxy_post_request: client not created");
    // A thrown value that is not an exception, such as an int, is reported as unknown.
    EXPECT_EQ (takeMessage (runGuarded ("op", [] { throw 42; })), "internal fault in op: unknown exception");
}

} // namespace
} // namespace revura::services
