/*
 * Checks the framing of group datagrams, which is one length byte, the group name, then the body,
 * and how the sockets filter by it. encode and decode are tested directly for exact matching and
 * size limits. Receivers on one shared endpoint must each get only datagrams for the group they
 * joined. Oversized or foreign datagrams are dropped whole rather than delivered cut or
 * unfiltered.
 */
#include "revura/multicast/MulticastGroupSocket.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace revura::multicast;

namespace
{
const GroupEndpoint group { "239.255.77.88", 19988 };

std::vector<std::uint8_t> bytesOf (const std::string& text)
{
    return { text.begin(), text.end() };
}
} // namespace

TEST (GroupDatagram, FramesTheGroupBeforeTheBody)
{
    // The literal is split after "\x02" because a hex escape would otherwise also swallow the
    // letters a and b.
    EXPECT_EQ (encodeGroupDatagram ("ab", bytesOf ("xyz")), bytesOf ("\x02" "abxyz"));

    const auto datagram = bytesOf ("\x02" "abxyz");
    const auto body = decodeGroupDatagram (datagram, "ab");
    ASSERT_TRUE (body);
    EXPECT_EQ (std::string (body->begin(), body->end()), "xyz");
}

TEST (GroupDatagram, OnlyTheExactGroupIsAccepted)
{
    // Cases are: empty; a length of 2 with only one name byte; lengths 1 and 3 that misframe "ab";
    // and a wrong second letter.
    for (const auto& datagram : { std::string(), std::string ("\x02" "a"), std::string ("\x01" "abxyz"),
                                        std::string ("\x03" "abxyz"), std::string ("\x02" "acxyz") })
        EXPECT_FALSE (decodeGroupDatagram (bytesOf (datagram), "ab")) << datagram.size();
    // A matching group with nothing after it is accepted as an empty body.
    EXPECT_TRUE (decodeGroupDatagram (bytesOf ("\x02" "ab"), "ab"));
}

TEST (GroupDatagram, RefusesGroupsAndBodiesThatDoNotFit)
{
    // A single length byte holds at most 255, so a 256-byte group cannot be framed; the empty
    // group is refused too.
    EXPECT_THROW (encodeGroupDatagram ("", {}), MulticastError);
    EXPECT_THROW (encodeGroupDatagram (std::string (256, 'g'), {}), MulticastError);
    // 1 length byte + 1 group byte + (maxDatagramSize − 2) body bytes is exactly the limit, so
    // "gg" goes one byte over.
    const std::vector<std::uint8_t> body (maxDatagramSize - 2);
    EXPECT_NO_THROW (encodeGroupDatagram ("g", body));
    EXPECT_THROW (encodeGroupDatagram ("gg", body), MulticastError);
}

TEST (MulticastGroupSocket, ReceiversGetTheirGroupOnlyAndShareThePort)
{
    // Three sockets can bind the same port only because receivers share it.
    MulticastReceiver first (group), second (group), other (group);
    first.join ("revura");
    second.join ("revura");
    other.join ("revura-status");
    for (auto* receiver : { &first, &second, &other })
        receiver->setReceiveTimeout (std::chrono::milliseconds (500));

    MulticastSender sender (group);
    ASSERT_TRUE (sender.send ("revura", bytesOf ("hello")));

    std::vector<std::uint8_t> body;
    ASSERT_TRUE (first.receive (body));
    EXPECT_EQ (body, bytesOf ("hello"));
    ASSERT_TRUE (second.receive (body));
    EXPECT_EQ (body, bytesOf ("hello"));
    // other joined a different group name, so it waits its 500 ms and gets nothing.
    EXPECT_FALSE (other.receive (body));
}

TEST (MulticastGroupSocket, OversizedAndForeignDatagramsNeverReachTheReader)
{
    MulticastReceiver receiver (group);
    receiver.join ("revura");
    receiver.setReceiveTimeout (std::chrono::milliseconds (300));

    MulticastSender sender (group);
    // The body alone already fills the limit, so the framing pushes it over and send throws.
    EXPECT_THROW (sender.send ("revura", std::vector<std::uint8_t> (maxDatagramSize)), MulticastError);
    sender.send ("revura-status", bytesOf ("probe"));
    sender.send ("revura", bytesOf ("beacon"));

    std::vector<std::uint8_t> body;
    ASSERT_TRUE (receiver.receive (body));
    EXPECT_EQ (body, bytesOf ("beacon"));
    // The "revura-status" datagram was filtered out, so no second datagram arrives within the
    // timeout.
    EXPECT_FALSE (receiver.receive (body));
}

TEST (MulticastGroupSocket, DatagramsLargerThanTheLimitAreSkippedWhole)
{
    MulticastReceiver receiver (group);
    receiver.join ("revura");
    receiver.setReceiveTimeout (std::chrono::milliseconds (300));

    // A peer that ignores the limit: its datagram must not arrive cut to the limit's length.
    const int raw = socket (AF_INET, SOCK_DGRAM, 0);
    const in_addr loopback { htonl (INADDR_LOOPBACK) };
    ASSERT_EQ (setsockopt (raw, IPPROTO_IP, IP_MULTICAST_IF, &loopback, sizeof (loopback)), 0);
    sockaddr_in target {};
    target.sin_family = AF_INET;
    target.sin_port = htons (group.port);
    inet_pton (AF_INET, group.address.c_str(), &target.sin_addr);
    // The prefix frames group "revura" correctly, so only the size can cause the datagram to be
    // refused.
    auto oversized = bytesOf ("\x06" "revura");
    oversized.resize (maxDatagramSize + 100, 'x');
    ASSERT_EQ (sendto (raw, oversized.data(), oversized.size(), 0, reinterpret_cast<sockaddr*> (&target), sizeof (target)), static_cast<ssize_t> (oversized.size()));
    close (raw);

    MulticastSender sender (group);
    sender.send ("revura", bytesOf ("after"));

    std::vector<std::uint8_t> body;
    // Getting "after" first shows the oversized datagram was discarded rather than handed over
    // truncated.
    ASSERT_TRUE (receiver.receive (body));
    EXPECT_EQ (body, bytesOf ("after"));
}

TEST (MulticastGroupSocket, RefusesAddressesThatAreNotMulticast)
{
    EXPECT_THROW (MulticastSender ({ "127.0.0.1", 19988 }), MulticastError);
    EXPECT_THROW (MulticastReceiver ({ "not an address", 19988 }), MulticastError);
}
