// The registry file that stands in for the Windows registry: any text must load or be refused
// with the store's own error, never another exception.
#include "FuzzInputFile.h"

#include "revura/registry/RegistryStore.h"

#include <cstddef>
#include <cstdint>
#include <system_error>

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    using namespace revura::registry;
    static revura::fuzz::FuzzInputFile input ("registry.json");
    try
    {
        const auto store = RegistryStore::load (input.write (data, size));
        try
        {
            (void) store.openKey (Hive::localMachine, "SOFTWARE\\VST").queryValue ("VSTPluginsPath");
        }
        catch (const std::system_error&)
        {
            // Not found: the store answers as the registry does.
        }
    }
    catch (const RegistryFileError&)
    {
    }
    return 0;
}
