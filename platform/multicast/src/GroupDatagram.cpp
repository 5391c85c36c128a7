/*
 * Frames and unframes datagrams as a one-byte group length, the group bytes and then the body;
 * encoding throws on bad sizes, while decoding quietly returns nothing.
 */
#include "revura/multicast/GroupDatagram.h"

#include <algorithm>

namespace revura::multicast
{

std::vector<std::uint8_t> encodeGroupDatagram (std::string_view group, std::span<const std::uint8_t> body)
{
    if (group.empty() || group.size() > maxGroupLength)
        throw MulticastError ("Invalid group name");
    // The 1 is the length byte: a 3-byte group leaves at most 8188 bytes of body.
    if (1 + group.size() + body.size() > maxDatagramSize)
        throw MulticastError ("Message too long");

    std::vector<std::uint8_t> datagram;
    datagram.reserve (1 + group.size() + body.size());
    datagram.push_back (static_cast<std::uint8_t> (group.size()));
    datagram.insert (datagram.end(), group.begin(), group.end());
    datagram.insert (datagram.end(), body.begin(), body.end());
    return datagram;
}

std::optional<std::span<const std::uint8_t>> decodeGroupDatagram (std::span<const std::uint8_t> datagram, std::string_view group) noexcept
{
    if (datagram.empty())
        return std::nullopt;

    const std::size_t groupLength = datagram[0];
    // Example: group "ab" and datagram {2,'a','b',7,9} give the body {7,9}; a length byte of 3
    // fails here before any byte is compared.
    if (groupLength != group.size() || datagram.size() < 1 + groupLength)
        return std::nullopt;
    if (! std::equal (group.begin(), group.end(), datagram.begin() + 1))
        return std::nullopt;

    return datagram.subspan (1 + groupLength);
}

} // namespace revura::multicast
