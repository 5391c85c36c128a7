#pragma once

#include <cstddef>
#include <exception>

namespace revura::services
{

/** A failed operation of the services, thrown by the core-side wrappers.

    It owns its message: a buffer of length + 1 bytes ending in NUL, allocated with the core's
    array allocator (revura_bridge_allocate_error). Copies make their own buffer.
*/
class BridgeError : public std::exception
{
public:
    /** Takes ownership of message, a buffer of length + 1 bytes from revura_bridge_allocate_error. */
    BridgeError (char* message, std::size_t length) noexcept;

    BridgeError (const BridgeError& other);
    BridgeError& operator= (const BridgeError& other);
    ~BridgeError() override;

    const char* what() const noexcept override;
    std::size_t length() const noexcept { return messageLength; }

private:
    char* messagePointer;
    std::size_t messageLength;
};

extern "C"
{
    /** The core's allocation for error texts: length + 1 bytes, the text, then NUL. */
    char* revura_bridge_allocate_error (const char* data, std::size_t length);
}

} // namespace revura::services
