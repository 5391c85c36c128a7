/*
 * Each connection holds a disconnect function, called at most once. Moving a connection transfers
 * the function and leaves the source empty, so only one object ever calls it.
 */
#include "SignalConnection.h"

#include <utility>

namespace revura
{

SignalConnection::SignalConnection (std::function<void()> disconnectFunctionIn)
    : disconnectFunction (std::move (disconnectFunctionIn))
{
}

SignalConnection::~SignalConnection()
{
    disconnect();
}

SignalConnection::SignalConnection (SignalConnection&& other) noexcept
    : disconnectFunction (std::exchange (other.disconnectFunction, nullptr))
{
}

SignalConnection& SignalConnection::operator= (SignalConnection&& other) noexcept
{
    if (this != &other)
    {
        // A connection already held here is disconnected before it takes the other one's.
        disconnect();
        disconnectFunction = std::exchange (other.disconnectFunction, nullptr);
    }
    return *this;
}

void SignalConnection::disconnect()
{
    // The function is emptied before it is called, so a second disconnect, or a disconnect reached
    // from inside the function, finds nothing to do.
    if (auto function = std::exchange (disconnectFunction, nullptr))
        function();
}

} // namespace revura
