/*
 * Moves text across the boundary in buffers this side allocates with new[] and frees with
 * delete[]. makeBridgeString fills one from a view, and takeString copies it into a standard
 * string and frees it.
 */
#include "services/bridge/BridgeString.h"

#include <cstring>
#include <memory>

namespace revura::services
{

extern "C" void revura_services_string_release (BridgeString text) noexcept
{
    delete[] text.pointer;
}

std::string takeString (BridgeString text)
{
    // The destructor of this local runs on both normal return and a throwing copy, so the buffer
    // is released either way.
    struct Release
    {
        BridgeString text;
        ~Release() { revura_services_string_release (text); }
    } release { text };

    // An empty BridgeString has a null pointer; "" gives std::string a valid address for its zero
    // bytes.
    return std::string (text.pointer == nullptr ? "" : text.pointer, text.length);
}

BridgeString makeBridgeString (std::string_view text)
{
    BridgeString result;
    result.capacity = text.size();
    result.length = text.size();
    // Empty text allocates nothing and leaves the pointer null; releasing that deletes a null
    // pointer, which does nothing.
    if (! text.empty())
    {
        result.pointer = new char[text.size()];
        std::memcpy (result.pointer, text.data(), text.size());
    }
    return result;
}

} // namespace revura::services
