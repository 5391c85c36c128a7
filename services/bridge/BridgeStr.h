#pragma once

#include <cstddef>
#include <string>

namespace revura::services
{

/** Text borrowed for one call into the services: a pointer and a byte length, no terminator.

    Building one checks that the bytes are UTF-8, so nothing that is not UTF-8 ever crosses.
    It only borrows: the source must outlive the call.
*/
class BridgeStr
{
public:
    /** Throws std::invalid_argument when the bytes are not UTF-8. */
    BridgeStr (const std::string& text);
    /** text must not be null. Throws std::invalid_argument when the bytes are not UTF-8. */
    BridgeStr (const char* text);

    const char* data() const noexcept { return pointer; }
    std::size_t size() const noexcept { return length; }

private:
    BridgeStr (const char* data, std::size_t size);

    const char* pointer;
    std::size_t length;
};

} // namespace revura::services
