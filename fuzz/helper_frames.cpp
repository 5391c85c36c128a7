// The byte stream the web view helper process sends back over its channel: split into frames in
// pieces of any size, and every frame decoded as an event (the helper's side decodes commands
// the same way). A malformed stream is a ProtocolError, never anything else.
#include "revura/browser/FrameDecoder.h"
#include "revura/browser/Messages.h"
#include "revura/browser/ProtocolError.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    using namespace revura::browser;
    if (size == 0)
        return 0;

    // The first byte picks the size of the pieces the stream arrives in.
    const std::size_t piece = 1 + data[0] % 64;
    FrameDecoder decoder (1u << 20);
    try
    {
        for (std::size_t offset = 1; offset < size; offset += piece)
        {
            decoder.append ({ data + offset, std::min (piece, size - offset) });
            while (const auto frame = decoder.next())
            {
                try
                {
                    (void) decodeEvent (*frame);
                }
                catch (const ProtocolError&)
                {
                }
                try
                {
                    (void) decodeCommand (*frame);
                }
                catch (const ProtocolError&)
                {
                }
            }
        }
    }
    catch (const ProtocolError&)
    {
        // A frame length of 0 or beyond the limit: the channel is closed.
    }
    return 0;
}
