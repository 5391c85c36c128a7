// The audio side of the capture, spectrum and stretched sample-sequence nodes allocates and
// frees nothing: global operator new/delete are replaced in this binary and count the calls
// made while armed.
#include "AllocationCountingBlock.h"
#include "NodeTestSupport.h"

#include "engine/nodes/CaptureNode.h"
#include "engine/nodes/FftNode.h"
#include "engine/nodes/StereoSampleSeqNode.h"

#include <gtest/gtest.h>

namespace revura::test
{
namespace
{
using Block = AllocationCountingBlock;

TEST (NodeAllocation, capture_records_and_ends_takes_without_allocating)
{
    CaptureNode<float> node (1, 48000.0, 256, [] { return std::string(); });
    node.setProperty ("_internal:numChildren", elem::js::Value (4));
    Block block (4, 2, 256);
    block.in[1].assign (256, 120.0f);
    block.in[2].assign (256, 0.5f);
    block.allocationsDuring (node); // takes the ring over
    block.in[0].assign (256, 1.0f);
    EXPECT_EQ (block.allocationsDuring (node), 0);
    std::fill (block.in[0].begin() + 100, block.in[0].end(), 0.0f);
    EXPECT_EQ (block.allocationsDuring (node), 0);
}

TEST (NodeAllocation, the_spectrum_node_buffers_without_allocating)
{
    RevuraFFTNode<float> node (1, 48000.0, 512);
    Block block (1, 1, 512);
    EXPECT_EQ (block.allocationsDuring (node), 0);
}

TEST (NodeAllocation, stretched_notes_restarts_and_fades_allocate_nothing)
{
    StereoSampleSeqNode<float> node (1, 48000.0, 256);
    elem::SharedResourceMap resources;
    std::vector<float> sample (48000, 0.25f);
    const float* channels[] = { sample.data() };
    resources.add ("s", std::make_shared<elem::AudioBufferResource> (channels, 1, sample.size()));
    using Object = elem::js::Object;
    node.setProperty ("stretchInfo", elem::js::Value (Object { { "path", "s" }, { "sampleBpm", 100.0 }, { "shift", 3.0 } }), resources);
    node.setProperty ("seqInfo", elem::js::Value (Object { { "seq", elem::js::Array { Object { { "time", 0.0 }, { "value", 1.0 } } } }, { "sequenceLengthInBeats", 0.25 } }), resources);

    Block block (3, 2, 256);
    block.in[1].assign (256, 120.0f);
    block.in[2].assign (256, 1.0f);
    int allocations = 0;
    for (int b = 0; b < 200; ++b) // notes every 6,000 frames: restarts with fades
    {
        block.in[0].assign (256, static_cast<float> (samplesToBeats (256.0 * b, 120.0, 48000.0)));
        allocations += block.allocationsDuring (node);
        if (b == 100)
            block.in[0].assign (256, 7.3f); // a locate
        if (b == 150)
            block.in[2].assign (256, 0.0f); // a stop
    }
    EXPECT_EQ (allocations, 0);
}

} // namespace
} // namespace revura::test
