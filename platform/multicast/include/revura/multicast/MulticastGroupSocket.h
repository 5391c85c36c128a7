#pragma once

#include "revura/multicast/GroupDatagram.h"

#include <chrono>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace revura::multicast
{

/** An IPv4 multicast group address (224.0.0.0/4) and a UDP port. */
struct GroupEndpoint
{
    std::string address;
    std::uint16_t port = 0;
};

/** Sends group datagrams to a multicast address on the loopback path only: the outgoing
    interface is 127.0.0.1, the time-to-live 1 and loopback delivery on, so nothing leaves the
    machine. Owns its descriptor.

    Threads: one thread at a time.
*/
class MulticastSender
{
public:
    /** Throws MulticastError when the address is not a multicast address or the socket cannot
        be set up. */
    explicit MulticastSender (const GroupEndpoint& endpoint);
    ~MulticastSender();

    MulticastSender (const MulticastSender&) = delete;
    MulticastSender& operator= (const MulticastSender&) = delete;

    /** False when the send would block (the datagram is dropped); throws MulticastError on any
        other failure, an oversized datagram included. */
    bool send (std::string_view group, std::span<const std::uint8_t> body);

private:
    int fd = -1;
    std::vector<std::uint8_t> destination; // a sockaddr_in, kept opaque to callers
};

/** Receives the datagrams of one group sent to a multicast address and port, through the
    loopback interface. Several receivers on one machine share the port. Datagrams of other
    groups, datagrams too short for their own group prefix and datagrams larger than
    maxDatagramSize are skipped unseen. Owns its descriptor.

    Threads: one thread at a time.
*/
class MulticastReceiver
{
public:
    /** Binds the port on the group address; throws MulticastError on failure. */
    explicit MulticastReceiver (const GroupEndpoint& endpoint);
    ~MulticastReceiver();

    MulticastReceiver (const MulticastReceiver&) = delete;
    MulticastReceiver& operator= (const MulticastReceiver&) = delete;

    /** Joins the group on 127.0.0.1; from then on only this group's datagrams are taken. */
    void join (std::string_view group);

    /** How long receive waits; 100 ms until set. */
    void setReceiveTimeout (std::chrono::milliseconds timeout);

    /** Waits up to the receive timeout for the next datagram of the joined group and puts its
        body into `body`. False when the time passed without one. Throws MulticastError when the
        socket fails. */
    bool receive (std::vector<std::uint8_t>& body);

private:
    int fd = -1;
    std::vector<std::uint8_t> groupAddress; // an in_addr
    std::string joinedGroup;
    bool hasJoined = false;
    std::chrono::milliseconds timeout { 100 };
    std::vector<std::uint8_t> datagram;
};

} // namespace revura::multicast
