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

#include <cmath>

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
    // The settings transpose up: their source is read faster, which is charged on top, and
    // with weights made for their speed.
    const auto bytes = StretcherSetCharge::bytesFor (rate) + elem::DecimatingReader::Weights::bytesFor (std::pow (2.0, 3.0 / 12.0));
    const auto units = StretcherSetCharge::workPerFrame + StretcherSetCharge::readingFasterWorkPerFrame;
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
// the default limits takes two stretched nodes transposed up and refuses a third.
TEST (StretchNodeBudget, a_runtime_at_a_high_rate_takes_fewer_stretched_nodes)
{
    elem::Runtime<float> runtime (384000.0, 512);
    registerCustomNodes (runtime);
    runtime.addSharedResource ("tone", tone());
    const auto fits = elem::RuntimeLimits {}.maxWorkPerFrame * 48000 / 384000 / (StretcherSetCharge::workPerFrame + StretcherSetCharge::readingFasterWorkPerFrame);
    for (std::size_t id = 1; id <= fits + 1; ++id)
    {
        const auto batch = R"([[0, )" + std::to_string (id) + R"(, "revura::sample_seq_stretch"], [3, )" + std::to_string (id)
                           + R"(, "stretchInfo", {"path": "tone", "sampleBpm": 100, "shift": 3}]])";
        EXPECT_EQ (runtime.applyInstructions (elem::js::parseJSON (batch)), id <= fits ? elem::ReturnCode::Ok : elem::ReturnCode::LimitExceeded)
            << "node " << id;
    }
}

// Only settings that transpose up pay for reading faster: others take the stretchers' charge
// alone, and settings set later that transpose up reserve the rest then, or are refused with 9
// and change nothing; once reserved it is kept (a note of them may still fade out).
TEST (StretchNodeBudget, settings_that_transpose_up_reserve_the_faster_reading_when_set_or_are_refused)
{
    constexpr double rate = 48000.0;
    const auto stretchers = StretcherSetCharge::workPerFrame;
    const auto reading = StretcherSetCharge::readingFasterWorkPerFrame;
    const auto settings = [] (const char* shift) {
        return elem::js::parseJSON (std::string (R"([[3, 1, "stretchInfo", {"path": "tone", "sampleBpm": 100, "shift": )") + shift + "}]]");
    };
    for (const auto room : { stretchers + reading, stretchers + reading - 1 })
    {
        SCOPED_TRACE (room);
        elem::Runtime<float> runtime (rate, 512, { .maxWorkPerFrame = room });
        registerCustomNodes (runtime);
        runtime.addSharedResource ("tone", tone());
        ASSERT_EQ (runtime.applyInstructions (elem::js::parseJSON (R"([[0, 1, "revura::sample_seq_stretch"]])")), elem::ReturnCode::Ok);
        const auto nodeWork = runtime.workInUse();
        EXPECT_EQ (runtime.applyInstructions (settings ("-3")), elem::ReturnCode::Ok);
        EXPECT_EQ (runtime.workInUse(), nodeWork + stretchers);
        const bool fits = room == stretchers + reading;
        EXPECT_EQ (runtime.applyInstructions (settings ("0.5")), fits ? elem::ReturnCode::Ok : elem::ReturnCode::LimitExceeded);
        EXPECT_EQ (runtime.workInUse(), nodeWork + stretchers + (fits ? reading : 0));
        EXPECT_EQ (runtime.applyInstructions (settings ("0")), elem::ReturnCode::Ok);
        EXPECT_EQ (runtime.workInUse(), nodeWork + stretchers + (fits ? reading : 0));
    }
}

} // namespace
} // namespace revura::test
