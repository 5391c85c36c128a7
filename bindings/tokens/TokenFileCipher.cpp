/*
 * Pads the token text to whole 8-byte blocks and runs it through Blowfish under the key below, and
 * reverses that on read. Reading rejects any size that is not a positive multiple of 8, any cipher
 * failure and any padding whose bytes differ.
 */
#include "TokenFileCipher.h"

#include <juce_cryptography/juce_cryptography.h>

#include <algorithm>

namespace revura
{
namespace
{
constexpr std::size_t blockSize = 8;
constexpr unsigned char tokenFileKey[blockSize] = { 0x52, 0x76, 0x61, 0x2e, 0x74, 0x6b, 0x6e, 0x31 };

juce::BlowFish makeCipher()
{
    return juce::BlowFish (tokenFileKey, static_cast<int> (blockSize));
}
} // namespace

std::string encipherTokenText (std::string_view text)
{
    std::string bytes (text);
    // Padding is always 1 to 8 bytes, so the result is strictly longer than the text: 13 bytes
    // grow to 16, 16 grow to 24.
    bytes.resize (text.size() + blockSize - text.size() % blockSize);

    [[maybe_unused]] const auto size = makeCipher().encrypt (bytes.data(), text.size(), bytes.size());
    jassert (size == static_cast<int> (bytes.size()));
    return bytes;
}

std::optional<std::string> decipherTokenFile (std::string_view bytes)
{
    if (bytes.empty() || bytes.size() % blockSize != 0)
        return std::nullopt;

    std::string text (bytes);
    const auto size = makeCipher().decrypt (text.data(), text.size());
    if (size < 0)
        return std::nullopt;

    // The cipher checks only the last byte; every padding byte must hold the padding's length.
    const auto padding = static_cast<unsigned char> (text.back());
    // The bytes after the unpadded size are the padding; for a 13-byte text that is three bytes,
    // each of which must be 3.
    const auto paddingBytes = std::string_view (text).substr (static_cast<std::size_t> (size));
    if (! std::all_of (paddingBytes.begin(), paddingBytes.end(), [padding] (char c) { return static_cast<unsigned char> (c) == padding; }))
        return std::nullopt;

    text.resize (static_cast<std::size_t> (size));
    return text;
}

} // namespace revura
