#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace revura::services
{

/** UTF-8 text whose buffer the services allocated and only the services may free.

    A plain record so it can be returned across the boundary by value. The core turns it into a
    standard string with takeString, which also hands the buffer back.
*/
struct BridgeString
{
    std::size_t capacity = 0;
    char* pointer = nullptr;
    std::size_t length = 0;
};

extern "C"
{
    /** Frees a buffer the services allocated; an empty BridgeString is allowed. */
    void revura_services_string_release (BridgeString text) noexcept;
}

/** Copies the text into a standard string and releases the buffer, also when the copy throws. */
std::string takeString (BridgeString text);

/** A new buffer holding a copy of text; used by the services to hand text to the core. */
BridgeString makeBridgeString (std::string_view text);

} // namespace revura::services
