// The audio side of both streaming nodes allocates and frees nothing, also while transmit
// threads restart and receivers gain, rename and lose clients: global operator new/delete are
// replaced in this binary and count the calls made on the audio thread (this test's thread)
// while armed.
#include "AllocationCountingBlock.h"
#include "IPCTestSupport.h"

#include "engine/ipc/IPCReceiveNode.h"
#include "engine/ipc/IPCTransmitNode.h"

#include <gtest/gtest.h>

#include <memory>

using namespace revura;
using namespace revura::test;

namespace
{
constexpr std::size_t blockSize = 64;

/** Two channels in, all at one value, and two out. */
struct Block : AllocationCountingBlock
{
    explicit Block (float value) : AllocationCountingBlock (2, 2, blockSize, value) {}
};

std::unique_ptr<IPCTransmitNode<float>> startedTransmitter (const std::string& name)
{
    auto node = std::make_unique<IPCTransmitNode<float>> (1, 48000.0, static_cast<int> (blockSize), nullptr);
    node->setProperty ("name", elem::js::Value (name));
    return node;
}
} // namespace

TEST (IPCAllocation, TransmitBlocksAllocateNothingAcrossRestarts)
{
    auto node = startedTransmitter ("Lead");
    Block block (0.5f);
    int allocations = 0;
    for (int restart = 0; restart < 40; ++restart)
    {
        for (int i = 0; i < 8; ++i)
            allocations += block.allocationsDuring (*node);
        node->setProperty (restart % 2 == 0 ? "bufferSize" : "channels", elem::js::Value (restart % 2 == 0 ? 4.0 : 2.0));
    }
    EXPECT_EQ (allocations, 0);
}

TEST (IPCAllocation, ReceiveBlocksAllocateNothingWhileClientsComeRenameAndGo)
{
    IPCReceiveNode<float> receiver (2, 48000.0, static_cast<int> (blockSize), nullptr);
    ASSERT_EQ (receiver.setProperty ("channels", elem::js::Value (2.0)), elem::ReturnCode::Ok);

    auto steady = startedTransmitter ("Steady");
    Block send (0.25f), receive (0.0f);
    int allocations = 0;
    const auto renderBoth = [&] {
        steady->process (send.ctx);
        allocations += receive.allocationsDuring (receiver);
    };
    ASSERT_TRUE (eventually ([&] { renderBoth(); return receive.out[0][blockSize - 1] == 0.25f; }, {}, std::chrono::seconds (10)));

    for (int round = 0; round < 3; ++round)
    {
        // A second transmitter arrives (a new client), is renamed (a new map) and leaves with a goodbye.
        auto visitor = startedTransmitter ("Visitor");
        Block visiting (0.5f);
        const auto renderAll = [&] { visitor->process (visiting.ctx); renderBoth(); };
        ASSERT_TRUE (eventually ([&] { renderAll(); return receive.out[0][blockSize - 1] == 0.75f; }, {}, std::chrono::seconds (10)));
        visitor->setProperty ("name", elem::js::Value ("Visitor " + std::to_string (round)));
        for (int i = 0; i < 50; ++i)
            renderAll();
        visitor.reset();
        ASSERT_TRUE (eventually ([&] { renderBoth(); return receive.out[0][blockSize - 1] == 0.25f; }, {}, std::chrono::seconds (10)));
    }
    EXPECT_EQ (allocations, 0);
}
