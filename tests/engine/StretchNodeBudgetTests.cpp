// The stretched sample-sequence node's stretchers are charged to its runtime's memory and work
// budgets when they are made, as the runtime's own stretchers are: the charge covers the heap
// they really take, and a runtime with exactly that much room accepts the node's first
// stretched settings while one with a byte or a unit less refuses them with 9, holding nothing.

#include "engine/nodes/NodeFamilies.h"
#include "engine/nodes/StereoSampleSeqNode.h"

#include "elem/JSON.h"
#include "elem/Runtime.h"

#include <gtest/gtest.h>

#include <malloc.h>

#include <string>
#include <vector>

namespace revura::test
{
namespace
{

constexpr auto stretchedSettings = R"([[0, 1, "revura::sample_seq_stretch"], [3, 1, "stretchInfo", {"path": "tone", "sampleBpm": 100, "shift": 3}]])";

std::size_t heapInUse()
{
    const auto info = mallinfo2();
    return info.uordblks + info.hblkhd;
}

std::shared_ptr<elem::AudioBufferResource> tone()
{
    std::vector<float> samples (48000, 0.25f);
    return std::make_shared<elem::AudioBufferResource> (samples);
}

TEST (StretchNodeBudget, the_stretchers_take_no_more_heap_than_charged)
{
    elem::SharedResourceMap resources;
    resources.add ("tone", tone());
    const auto settings = elem::js::parseJSON (R"({"path": "tone", "sampleBpm": 100, "shift": 3})");
    for (const double rate : { 22050.0, 48000.0, 192000.0, 384000.0 })
        for (const int block : { 16, 8192 })
        {
            StereoSampleSeqNode<float> node (1, rate, block);
            const auto before = heapInUse();
            ASSERT_EQ (node.setProperty ("stretchInfo", settings, resources), elem::ReturnCode::Ok);
            EXPECT_LE (heapInUse() - before, StretcherSetCharge::bytesFor (rate)) << rate << " Hz, blocks of " << block;
        }
}

TEST (StretchNodeBudget, a_runtime_takes_the_stretchers_at_its_budgets_and_refuses_them_one_short)
{
    constexpr double rate = 48000.0;
    const auto bytes = StretcherSetCharge::bytesFor (rate);
    const auto units = StretcherSetCharge::workPerFrame;
    struct Case
    {
        const char* name;
        elem::RuntimeLimits limits;
        bool accepted;
    };
    const Case cases[] {
        { "memory at the charge", { .maxMemoryBytes = bytes, .maxWorkPerFrame = units }, true },
        { "memory a byte short", { .maxMemoryBytes = bytes - 1, .maxWorkPerFrame = units }, false },
        { "work a unit short", { .maxMemoryBytes = bytes, .maxWorkPerFrame = units - 1 }, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        elem::Runtime<float> runtime (rate, 512, c.limits);
        registerCustomNodes (runtime);
        runtime.addSharedResource ("tone", tone());
        EXPECT_EQ (runtime.applyInstructions (elem::js::parseJSON (stretchedSettings)),
                   c.accepted ? elem::ReturnCode::Ok : elem::ReturnCode::LimitExceeded);
        EXPECT_EQ (runtime.memoryInUse(), c.accepted ? bytes : 0u);
        EXPECT_EQ (runtime.workInUse(), c.accepted ? units : 0u);
    }
}

// The work budget is work a second: at 384 kHz, an eighth of the units a frame, a runtime with
// the default limits takes three stretched nodes and refuses a fourth.
TEST (StretchNodeBudget, a_runtime_at_a_high_rate_takes_fewer_stretched_nodes)
{
    elem::Runtime<float> runtime (384000.0, 512);
    registerCustomNodes (runtime);
    runtime.addSharedResource ("tone", tone());
    const auto fits = elem::RuntimeLimits {}.maxWorkPerFrame * 48000 / 384000 / StretcherSetCharge::workPerFrame;
    for (std::size_t id = 1; id <= fits + 1; ++id)
    {
        const auto batch = R"([[0, )" + std::to_string (id) + R"(, "revura::sample_seq_stretch"], [3, )" + std::to_string (id)
                           + R"(, "stretchInfo", {"path": "tone", "sampleBpm": 100, "shift": 3}]])";
        EXPECT_EQ (runtime.applyInstructions (elem::js::parseJSON (batch)), id <= fits ? elem::ReturnCode::Ok : elem::ReturnCode::LimitExceeded)
            << "node " << id;
    }
}

} // namespace
} // namespace revura::test
