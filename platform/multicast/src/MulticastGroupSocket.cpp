/*
 * Wraps IPv4 UDP multicast sockets around the group framing. MulticastSender encodes each message
 * and sends it without blocking through the loopback interface. MulticastReceiver binds the group
 * address and port, joins on loopback and polls for datagrams, dropping any that are oversized or
 * meant for another group. Both constructors build the socket inside a DescriptorGuard and take
 * ownership only after every option is set, so a throw closes it.
 */
#include "revura/multicast/MulticastGroupSocket.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <utility>

namespace revura::multicast
{
namespace
{
// Reads errno at once, so it must be the first call after the one that failed.
[[noreturn]] void throwSystemError()
{
    throw MulticastError (std::strerror (errno));
}

in_addr multicastAddress (const std::string& text)
{
    in_addr address {};
    if (inet_pton (AF_INET, text.c_str(), &address) != 1 || ! IN_MULTICAST (ntohl (address.s_addr)))
        throw MulticastError ("Invalid multicast address: " + text);
    return address;
}

in_addr loopbackInterface()
{
    in_addr address {};
    address.s_addr = htonl (INADDR_LOOPBACK);
    return address;
}

sockaddr_in socketAddress (in_addr address, std::uint16_t port)
{
    sockaddr_in result {};
    result.sin_family = AF_INET;
    result.sin_addr = address;
    result.sin_port = htons (port);
    return result;
}

template <typename Option>
void setOption (int fd, int level, int name, const Option& value)
{
    if (setsockopt (fd, level, name, &value, sizeof (value)) != 0)
        throwSystemError();
}

/** A datagram socket that closes itself unless released, so a constructor that throws halfway
    leaks nothing. */
struct DescriptorGuard
{
    // Non-blocking from the start, so sendto and recv return EAGAIN instead of waiting; receive
    // does its waiting in poll.
    int fd = socket (AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    ~DescriptorGuard()
    {
        if (fd >= 0)
            close (fd);
    }
    int release() noexcept { return std::exchange (fd, -1); }
};
} // namespace

//==============================================================================
MulticastSender::MulticastSender (const GroupEndpoint& endpoint)
{
    // The address is checked before the socket is made, so a bad address throws without creating a
    // descriptor.
    const auto target = socketAddress (multicastAddress (endpoint.address), endpoint.port);

    DescriptorGuard guard;
    if (guard.fd < 0)
        throwSystemError();

    setOption (guard.fd, IPPROTO_IP, IP_MULTICAST_IF, loopbackInterface());
    // These two options are passed as unsigned char, which sizes the setsockopt argument to one
    // byte.
    setOption (guard.fd, IPPROTO_IP, IP_MULTICAST_LOOP, static_cast<unsigned char> (1));
    setOption (guard.fd, IPPROTO_IP, IP_MULTICAST_TTL, static_cast<unsigned char> (1));

    const auto* bytes = reinterpret_cast<const std::uint8_t*> (&target);
    destination.assign (bytes, bytes + sizeof (target));
    fd = guard.release();
}

MulticastSender::~MulticastSender()
{
    close (fd);
}

bool MulticastSender::send (std::string_view group, std::span<const std::uint8_t> body)
{
    const auto datagram = encodeGroupDatagram (group, body);
    const auto sent = sendto (fd, datagram.data(), datagram.size(), MSG_DONTWAIT | MSG_NOSIGNAL,
                              reinterpret_cast<const sockaddr*> (destination.data()), static_cast<socklen_t> (destination.size()));
    if (sent >= 0)
        return true;
    // ENOBUFS, a lack of buffer space, is treated like EAGAIN: the datagram is dropped and false
    // is returned.
    if (errno == EAGAIN || errno == EWOULDBLOCK || errno == ENOBUFS)
        return false;
    throwSystemError();
}

//==============================================================================
MulticastReceiver::MulticastReceiver (const GroupEndpoint& endpoint)
    : datagram (maxDatagramSize + 1)
{
    const auto group = multicastAddress (endpoint.address);

    DescriptorGuard guard;
    if (guard.fd < 0)
        throwSystemError();

    // Both reuse options are set before bind, which lets several receivers bind the same port.
    setOption (guard.fd, SOL_SOCKET, SO_REUSEADDR, 1);
    setOption (guard.fd, SOL_SOCKET, SO_REUSEPORT, 1);
    // Only the memberships of this socket count, not those other sockets of the process hold.
    setOption (guard.fd, IPPROTO_IP, IP_MULTICAST_ALL, 0);

    // Bound to the group address, so datagrams sent to the port's other addresses never arrive.
    const auto local = socketAddress (group, endpoint.port);
    if (bind (guard.fd, reinterpret_cast<const sockaddr*> (&local), sizeof (local)) != 0)
        throwSystemError();

    const auto* bytes = reinterpret_cast<const std::uint8_t*> (&group);
    // The group address is kept for join, which puts it into the membership request.
    groupAddress.assign (bytes, bytes + sizeof (group));
    fd = guard.release();
}

MulticastReceiver::~MulticastReceiver()
{
    close (fd);
}

void MulticastReceiver::join (std::string_view group)
{
    if (group.empty() || group.size() > maxGroupLength)
        throw MulticastError ("Invalid group name");

    ip_mreq membership {};
    std::memcpy (&membership.imr_multiaddr, groupAddress.data(), sizeof (membership.imr_multiaddr));
    membership.imr_interface = loopbackInterface();
    setOption (fd, IPPROTO_IP, IP_ADD_MEMBERSHIP, membership);

    joinedGroup = group;
    hasJoined = true;
}

void MulticastReceiver::setReceiveTimeout (std::chrono::milliseconds newTimeout)
{
    // A negative timeout becomes zero, so receive then takes only a datagram that is already
    // waiting.
    timeout = std::max (newTimeout, std::chrono::milliseconds (0));
}

bool MulticastReceiver::receive (std::vector<std::uint8_t>& body)
{
    // One deadline covers the whole call: after skipping a foreign datagram at 40 ms of 100, the
    // next poll waits only about 60 ms.
    const auto deadline = std::chrono::steady_clock::now() + timeout;

    for (;;)
    {
        const auto remaining = std::chrono::duration_cast<std::chrono::milliseconds> (deadline - std::chrono::steady_clock::now());
        pollfd entry { fd, POLLIN, 0 };
        // Once the deadline has passed, a zero timeout still lets poll report a datagram that is
        // already queued.
        const auto ready = poll (&entry, 1, static_cast<int> (std::max<std::int64_t> (remaining.count(), 0)));
        if (ready < 0)
        {
            if (errno == EINTR)
                continue;
            throwSystemError();
        }
        if (ready == 0)
            return false;

        // MSG_TRUNC reports a datagram's whole length, so an oversized one is recognised.
        const auto length = recv (fd, datagram.data(), datagram.size(), MSG_DONTWAIT | MSG_TRUNC);
        if (length < 0)
        {
            // An EAGAIN after poll reported readiness just leads to another poll, within the same
            // deadline.
            if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)
                continue;
            throwSystemError();
        }

        const auto size = static_cast<std::size_t> (length);
        // The buffer is one byte larger than maxDatagramSize, so with MSG_TRUNC any longer
        // datagram reports a length above it and is skipped; before join, every datagram is
        // skipped.
        if (hasJoined && size <= maxDatagramSize)
            if (const auto payload = decodeGroupDatagram (std::span (datagram.data(), size), joinedGroup))
            {
                body.assign (payload->begin(), payload->end());
                return true;
            }
    }
}

} // namespace revura::multicast
