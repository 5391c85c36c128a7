// A plug-in file found on disk, read for its version resource: any file must give the resource
// or a system error, and any resource must answer queries or give nothing.
#include "FuzzInputFile.h"

#include "revura/peversion/PeImageReader.h"
#include "revura/peversion/VersionResource.h"

#include <cstddef>
#include <cstdint>
#include <system_error>

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    using namespace revura::peversion;
    static revura::fuzz::FuzzInputFile input ("plugin.dll");
    const auto& file = input.write (data, size);

    // The input read as a resource on its own too, so the resource walk is reached directly.
    for (const auto* path : { "\\", "\\VarFileInfo\\Translation", "\\StringFileInfo\\040904b0\\FileVersion" })
        (void) queryVersionValue ({ data, size }, path);

    try
    {
        const auto resource = readVersionResource (file);
        for (const auto* path : { "\\", "\\VarFileInfo\\Translation", "\\StringFileInfo\\040904b0\\ProductVersion" })
            (void) queryVersionValue (resource, path);
    }
    catch (const std::system_error&)
    {
    }
    return 0;
}
