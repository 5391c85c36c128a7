/*
 * Builds borrowed views of text and refuses any bytes that are not UTF-8. Both public constructors
 * delegate to the private pointer-and-length one, which runs the check and throws before the
 * object exists.
 */
#include "services/bridge/BridgeStr.h"

#include "services/native/Utf8.h"

#include <cassert>
#include <cstring>
#include <stdexcept>
#include <string_view>

namespace revura::services
{

BridgeStr::BridgeStr (const std::string& text) : BridgeStr (text.data(), text.size()) {}

// The comma expression runs the assert before std::strlen, which must not be given a null pointer.
BridgeStr::BridgeStr (const char* text) : BridgeStr (text, (assert (text != nullptr), std::strlen (text))) {}

BridgeStr::BridgeStr (const char* data, std::size_t size) : pointer (data), length (size)
{
    if (! utf8::isValid (std::string_view (data, size)))
        throw std::invalid_argument ("data for BridgeStr is not utf-8");
}

} // namespace revura::services
