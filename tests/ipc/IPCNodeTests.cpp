// The streaming nodes one at a time, against plain ZeroMQ sockets of the test.
#include "IPCTestSupport.h"

#include "engine/ipc/IPCMessages.h"
#include "engine/ipc/IPCTransmitNode.h"
#include "engine/ipc/IPCReceiveNode.h"

#include "elem/ReturnCode.h"

#include <gtest/gtest.h>
#include <zmq.hpp>

#include <cstring>

using namespace revura;
using namespace revura::test;

namespace
{
/** The last "ipc:tx:status" among the events, or undefined. */
elem::js::Value lastTransmitStatus (const std::vector<StatusEvent>& events)
{
    // A default Value is undefined. When no transmit status is among the events, callers see
    // isObject() return false.
    elem::js::Value last;
    for (const auto& event : events)
        if (event.type == "ipc:tx:status")
            last = event.payload;
    return last;
}

// Reads a numeric member as a double; callers check isObject() first.
double member (const elem::js::Value& payload, const char* key)
{
    return static_cast<double> (payload.getObject().at (key).getNumber());
}

/** A subscriber of the test, receiving everything a transmit node publishes. */
struct TestSubscriber
{
    explicit TestSubscriber (std::uint16_t port)
    {
        // An empty subscription prefix receives every message published.
        socket.set (zmq::sockopt::subscribe, "");
        socket.set (zmq::sockopt::rcvtimeo, 100);
        // Linger 0 lets the socket close at the end of a scope without waiting on queued messages.
        socket.set (zmq::sockopt::linger, 0);
        socket.connect ("tcp://127.0.0.1:" + std::to_string (port));
    }

    /** The next message with the given tag, within a few seconds. */
    std::optional<std::vector<std::uint8_t>> next (std::uint32_t tag, const std::function<void()>& step = {})
    {
        std::optional<std::vector<std::uint8_t>> found;
        eventually ([&] {
            zmq::message_t message;
            // Each attempt drains every queued message without blocking and discards those with
            // other tags until one matches. step, such as rendering a block, runs between
            // attempts, and after five seconds the result is empty.
            while (! found && socket.recv (message, zmq::recv_flags::dontwait))
            {
                const auto* data = static_cast<const std::uint8_t*> (message.data());
                if (ipc::readTag ({ data, message.size() }) == tag)
                    found.emplace (data, data + message.size());
            }
            return found.has_value();
        }, step, std::chrono::seconds (5));
        return found;
    }

    zmq::context_t context;
    zmq::socket_t socket { context, zmq::socket_type::sub };
};
} // namespace

TEST (IPCTransmitNode, SendsNothingUntilAPropertyStartsIt)
{
    IPCStatusBroadcaster status;
    IPCTransmitNode<float> node (1, 48000.0, 64, &status);
    // Port 0 means no socket is bound yet, while the source id is already nonzero at construction.
    EXPECT_EQ (node.getPort(), 0);
    EXPECT_NE (node.getSourceId(), 0u);

    ASSERT_EQ (node.setProperty ("name", elem::js::Value ("Lead")), elem::ReturnCode::Ok);
    // Setting a name starts the node; the port is bound asynchronously, so it is polled.
    EXPECT_TRUE (eventually ([&] { return node.getPort() != 0; }));
}

TEST (IPCTransmitNode, RefusesValuesOfTheWrongKindOrRangeAndKeepsRunning)
{
    IPCStatusBroadcaster status;
    IPCTransmitNode<float> node (1, 48000.0, 64, &status);
    ASSERT_EQ (node.setProperty ("name", elem::js::Value ("Lead")), elem::ReturnCode::Ok);
    ASSERT_TRUE (eventually ([&] { return node.getPort() != 0; }));
    const auto port = node.getPort();

    // A value of the wrong JavaScript type gets InvalidPropertyType; a number out of range gets
    // InvalidPropertyValue.
    EXPECT_EQ (node.setProperty ("channels", elem::js::Value ("2")), elem::ReturnCode::InvalidPropertyType);
    EXPECT_EQ (node.setProperty ("bufferSize", elem::js::Value (true)), elem::ReturnCode::InvalidPropertyType);
    EXPECT_EQ (node.setProperty ("name", elem::js::Value (3.0)), elem::ReturnCode::InvalidPropertyType);
    EXPECT_EQ (node.setProperty ("properties", elem::js::Value ("x")), elem::ReturnCode::InvalidPropertyType);
    EXPECT_EQ (node.setProperty ("channels", elem::js::Value (-1.0)), elem::ReturnCode::InvalidPropertyValue);
    EXPECT_EQ (node.setProperty ("bufferSize", elem::js::Value (1e12)), elem::ReturnCode::InvalidPropertyValue);
    // The unchanged port shows that refused values left the running node alone.
    EXPECT_EQ (node.getPort(), port);
}

TEST (IPCTransmitNode, GreetsSubscribersCountsThemAndSaysGoodbyeWhenStopped)
{
    StreamingRig rig;
    // The -0.5 given here is what channel 1 of the audio packet must carry below.
    ASSERT_EQ (rig.apply (nodeGraph ("revura::ipc_transmit", R"([3,10,"name","Lead"])", 0.25, -0.5)), elem::ReturnCode::Ok);
    auto& node = dynamic_cast<IPCTransmitNode<float>&> (*rig.node (10));
    ASSERT_TRUE (eventually ([&] { return node.getPort() != 0; }));
    const auto port = node.getPort();

    std::vector<StatusEvent> events;
    const auto collect = [&] { auto more = rig.drainStatus(); events.insert (events.end(), more.begin(), more.end()); };
    {
        // The subscriber lives in an inner scope, so leaving it disconnects and the count must
        // fall back to 0.
        TestSubscriber subscriber (port);
        const auto hello = subscriber.next (ipc::identityTag);
        ASSERT_TRUE (hello);
        const auto identity = ipc::decodeIdentity (*hello);
        ASSERT_TRUE (identity);
        EXPECT_EQ (identity->kind, ipc::IdentityKind::hello);
        EXPECT_EQ (identity->sourceId, node.getSourceId());
        EXPECT_EQ (identity->name, "Lead");

        // Status events are drained repeatedly and appended until the latest transmit status
        // counts one subscriber.
        ASSERT_TRUE (eventually ([&] { collect(); const auto last = lastTransmitStatus (events);
                                       return last.isObject() && member (last, "subscribers") == 1.0; }));
        const auto last = lastTransmitStatus (events);
        EXPECT_EQ (member (last, "port"), port);
        EXPECT_EQ (last.getObject().at ("source").getString(), "Lead");

        // Audio leaves in whole blocks of planar samples once the graph renders.
        const auto audio = subscriber.next (ipc::audioPacketTag, [&] { rig.renderBlock(); });
        ASSERT_TRUE (audio);
        const auto header = ipc::decodeAudioPacket (*audio);
        ASSERT_TRUE (header);
        EXPECT_EQ (header->channels, 2u);
        EXPECT_EQ (header->frames, 128u);
        float right[128] {};
        ipc::copyPacketChannel (*audio, *header, 1, right);
        EXPECT_EQ (right[0], -0.5f);
        EXPECT_EQ (right[127], -0.5f);

        // Cleared before the subscriber leaves, so the next wait sees only statuses from after the
        // disconnect.
        events.clear();
    }
    EXPECT_TRUE (eventually ([&] { collect(); const auto last = lastTransmitStatus (events);
                                   return last.isObject() && member (last, "subscribers") == 0.0; }));

    TestSubscriber listener (port);
    ASSERT_TRUE (listener.next (ipc::identityTag));
    events.clear();
    // Channels set to 0 stop the node. The port reads 0 as soon as apply returns, and the listener
    // still connected must receive a goodbye.
    ASSERT_EQ (rig.apply (R"([[3,10,"channels",0],[5]])"), elem::ReturnCode::Ok);
    EXPECT_EQ (node.getPort(), 0);

    const auto goodbye = listener.next (ipc::identityTag);
    ASSERT_TRUE (goodbye);
    EXPECT_EQ (ipc::decodeIdentity (*goodbye)->kind, ipc::IdentityKind::goodbye);

    // The status sent on stopping keeps the old port and reports zero subscribers.
    collect();
    const auto last = lastTransmitStatus (events);
    ASSERT_TRUE (last.isObject());
    EXPECT_EQ (member (last, "subscribers"), 0.0);
    EXPECT_EQ (member (last, "port"), port);

    // Once stopped, the transmitter renders silence on its output.
    const auto block = rig.renderBlock();
    EXPECT_EQ (block[0], std::vector<float> (128, 0.0f));
}

TEST (IPCTransmitNode, StatusNamesNoSourceUntilTheNameIsSet)
{
    StreamingRig rig;
    ASSERT_EQ (rig.apply (nodeGraph ("revura::ipc_transmit", R"([3,10,"channels",1])")), elem::ReturnCode::Ok);
    std::vector<StatusEvent> events;
    ASSERT_TRUE (eventually ([&] { events = rig.drainStatus(); return lastTransmitStatus (events).isObject(); }));
    // Before a name is set, the status still has a "source" member, but it is undefined.
    EXPECT_TRUE (lastTransmitStatus (events).getObject().at ("source").isUndefined());
}

TEST (IPCTransmitNode, AfterManyRestartsBetweenBlocksTheAudioReachesTheLiveThread)
{
    IPCTransmitNode<float> node (1, 48000.0, 64, nullptr);
    // More restarts than any fixed hand-over could queue, all before the audio thread runs.
    for (int restart = 0; restart < 40; ++restart)
        ASSERT_EQ (node.setProperty ("name", elem::js::Value ("Lead " + std::to_string (restart))), elem::ReturnCode::Ok);
    ASSERT_TRUE (eventually ([&] { return node.getPort() != 0; }));

    // Two input channels and one output; channel 0 of the packet must carry the 0.75 fed to the
    // left input.
    std::vector<float> left (64, 0.75f), right (64, -0.25f), silence (64);
    const float* inputs[] = { left.data(), right.data() };
    float* outputs[] = { silence.data() };
    // A BlockContext made by hand lets process run directly on this thread with no engine or rig.
    elem::BlockContext<float> ctx;
    ctx.inputData = inputs;
    ctx.numInputChannels = 2;
    ctx.outputData = outputs;
    ctx.numOutputChannels = 1;
    ctx.numSamples = 64;

    TestSubscriber subscriber (node.getPort());
    ASSERT_TRUE (subscriber.next (ipc::identityTag));
    // Each attempt processes one 64-sample block until an audio packet arrives.
    const auto audio = subscriber.next (ipc::audioPacketTag, [&] { node.process (ctx); });
    ASSERT_TRUE (audio);
    const auto header = ipc::decodeAudioPacket (*audio);
    ASSERT_TRUE (header);
    float received[64] {};
    ipc::copyPacketChannel (*audio, *header, 0, received);
    EXPECT_EQ (received[0], 0.75f);
}

TEST (IPCReceiveNode, DoesNothingAndPlaysSilenceUntilChannelsAreSet)
{
    StreamingRig rig;
    ASSERT_EQ (rig.apply (nodeGraph ("revura::ipc_receive", R"([3,10,"name","Mix"])", 0.3, 0.3)), elem::ReturnCode::Ok);
    EXPECT_EQ (rig.renderBlock()[0], std::vector<float> (128, 0.0f));
    // Waiting 1.2 seconds, longer than the once-a-second reports of the next test, shows that a
    // receiver without channels sends no status at all.
    std::this_thread::sleep_for (std::chrono::milliseconds (1200));
    EXPECT_TRUE (rig.drainStatus().empty());

    auto& node = *rig.node (10);
    // These refusals are checked after the wait, on a receiver that still has no channels.
    EXPECT_EQ (node.setProperty ("channels", elem::js::Value ("2")), elem::ReturnCode::InvalidPropertyType);
    EXPECT_EQ (node.setProperty ("properties", elem::js::Value (1.0)), elem::ReturnCode::InvalidPropertyType);
    EXPECT_EQ (node.setProperty ("channels", elem::js::Value (65.0)), elem::ReturnCode::InvalidPropertyValue);
}

TEST (IPCReceiveNode, ReportsNoClientsOnceASecondUnderItsName)
{
    StreamingRig rig;
    ASSERT_EQ (rig.apply (nodeGraph ("revura::ipc_receive", R"([3,10,"name","Mix"],[3,10,"channels",2])")), elem::ReturnCode::Ok);
    std::vector<StatusEvent> events;
    // Waits for at least two reports. Every report must be a receive status under "Mix" with an
    // empty clients object, since no transmitter exists.
    ASSERT_TRUE (eventually ([&] { auto more = rig.drainStatus(); events.insert (events.end(), more.begin(), more.end()); return events.size() >= 2; }));
    for (const auto& event : events)
    {
        EXPECT_EQ (event.type, "ipc:rx:status");
        EXPECT_EQ (event.payload.getObject().at ("source").getString(), "Mix");
        EXPECT_TRUE (event.payload.getObject().at ("clients").getObject().empty());
    }
}
