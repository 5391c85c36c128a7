/*
 * Manages BridgeError's owned message. Every buffer comes from revura_bridge_allocate_error and is
 * freed with delete[], and copies duplicate the buffer instead of sharing it.
 */
#include "services/bridge/BridgeError.h"

#include <cstring>
#include <utility>

namespace revura::services
{

extern "C" char* revura_bridge_allocate_error (const char* data, std::size_t length)
{
    // One extra byte holds the NUL, so a length of 3 allocates 4 bytes.
    auto* buffer = new char[length + 1];
    if (length > 0)
        std::memcpy (buffer, data, length);
    buffer[length] = '\0';
    return buffer;
}

BridgeError::BridgeError (char* message, std::size_t length) noexcept
    : messagePointer (message), messageLength (length)
{
}

BridgeError::BridgeError (const BridgeError& other)
    : std::exception (other),
      messagePointer (revura_bridge_allocate_error (other.messagePointer, other.messageLength)),
      messageLength (other.messageLength)
{
}

BridgeError& BridgeError::operator= (const BridgeError& other)
{
    if (this != &other)
    {
        // The copy is made before the old buffer is freed. If the allocation throws, the error
        // keeps its old message.
        auto* copy = revura_bridge_allocate_error (other.messagePointer, other.messageLength);
        delete[] std::exchange (messagePointer, copy);
        messageLength = other.messageLength;
    }
    return *this;
}

BridgeError::~BridgeError()
{
    delete[] messagePointer;
}

const char* BridgeError::what() const noexcept
{
    return messagePointer;
}

} // namespace revura::services
