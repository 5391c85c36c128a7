#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <stdexcept>
#include <string_view>
#include <vector>

namespace revura::multicast
{

/** The largest datagram a group socket sends or accepts, group prefix included. */
inline constexpr std::size_t maxDatagramSize = 8192;

/** A group name travels behind a one-byte length. */
inline constexpr std::size_t maxGroupLength = 255;

/** A failure of a group socket; what() is the system's error text. */
class MulticastError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

/** One datagram as ZeroMQ's UDP transport frames it: [group length][group bytes][body].
    Throws MulticastError when the group is empty or too long, or the whole would exceed
    maxDatagramSize. */
std::vector<std::uint8_t> encodeGroupDatagram (std::string_view group, std::span<const std::uint8_t> body);

/** The body of a datagram addressed to exactly this group; nothing for any other group or a
    datagram too short to hold its own prefix. The span points into the datagram. */
std::optional<std::span<const std::uint8_t>> decodeGroupDatagram (std::span<const std::uint8_t> datagram, std::string_view group) noexcept;

} // namespace revura::multicast
