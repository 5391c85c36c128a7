// The account token file as it lies on disk: any bytes decipher to a text or to nothing, and a
// text enciphers back to what deciphers to it.
#include "tokens/TokenFileCipher.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    using namespace revura;
    const std::string_view bytes (reinterpret_cast<const char*> (data), size);
    if (const auto text = decipherTokenFile (bytes))
        if (decipherTokenFile (encipherTokenText (*text)) != text)
            std::abort();
    (void) decipherTokenFile (encipherTokenText (bytes));
    return 0;
}
