#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace revura::peversion
{

/** UTF-16 to UTF-8; every unpaired surrogate becomes U+FFFD. */
std::string utf16ToUtf8Lossy (std::u16string_view text);

/** The UTF-16 units stored little-endian in `bytes`; an odd last byte is ignored. */
std::u16string utf16FromLittleEndian (std::span<const std::uint8_t> bytes);

} // namespace revura::peversion
