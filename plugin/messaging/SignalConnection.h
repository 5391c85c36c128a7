#pragma once

#include <functional>

namespace revura
{

/** Owns one connection to a Signal and disconnects it when destroyed.

    A connection may outlive its signal; disconnecting it then does nothing, and disconnecting
    twice is harmless. Movable, not copyable.

    Threads: message thread, like the Signal it came from.
*/
class SignalConnection
{
public:
    SignalConnection() = default;
    explicit SignalConnection (std::function<void()> disconnectFunction);
    ~SignalConnection();

    SignalConnection (SignalConnection&& other) noexcept;
    SignalConnection& operator= (SignalConnection&& other) noexcept;
    SignalConnection (const SignalConnection&) = delete;
    SignalConnection& operator= (const SignalConnection&) = delete;

    void disconnect();

private:
    std::function<void()> disconnectFunction;
};

} // namespace revura
