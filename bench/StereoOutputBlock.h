#pragma once

#include "elem/BlockContext.h"

#include <cstddef>
#include <vector>

namespace elem::bench
{

/** Two output channels of one block and a context that renders into them, with no inputs. */
struct StereoOutputBlock
{
    explicit StereoOutputBlock(std::size_t frames) : left(frames), right(frames)
    {
        ctx.outputData = outputs;
        ctx.numOutputChannels = 2;
        ctx.numSamples = frames;
    }

    StereoOutputBlock(StereoOutputBlock const&) = delete; // the context points into this block
    StereoOutputBlock& operator=(StereoOutputBlock const&) = delete;

    std::vector<float> left, right;
    float* outputs[2] {left.data(), right.data()};
    BlockContext<float> ctx;
};

} // namespace elem::bench
