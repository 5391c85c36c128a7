// Replies of the plug-in catalogue server: any body decodes into its record or is refused with
// a decode error, never another exception.
#include "gear/CatalogueResponses.h"
#include "gear/GearError.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    using namespace revura::gear;
    const std::string_view body (reinterpret_cast<const char*> (data), size);
    try
    {
        (void) parse_gear_plugins_response (body);
    }
    catch (const DecodeError&)
    {
    }
    try
    {
        (void) parse_gear_plugin_installer_response (body);
    }
    catch (const DecodeError&)
    {
    }
    return 0;
}
