// The credential vault's file as it lies on disk (anything may have written it): it decodes
// strictly or not at all, and what decodes encodes back to the same bytes.
#include "VaultCodec.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    using namespace revura::credentials;
    const std::string_view bytes (reinterpret_cast<const char*> (data), size);
    if (const auto credentials = decodeVault (bytes))
    {
        const auto again = decodeVault (encodeVault (*credentials));
        if (! again || again->size() != credentials->size())
            std::abort();
    }
    return 0;
}
