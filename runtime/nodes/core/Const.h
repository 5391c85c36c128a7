/*
 * Fills each block's output with one constant that setProperty stores in an atomic and process
 * reads with a relaxed load.
 */
#pragma once

#include "NodeSupport.h"

namespace elem::nodes
{

/** "const": a constant signal, `value` (1 until set). */
class Const : public GraphNode<float>
{
public:
    using GraphNode<float>::GraphNode;

    int setProperty(std::string const& key, js::Value const& value) override
    {
        // A failed store returns its code without reaching the base, so the property is not
        // recorded.
        if (key == "value")
            if (auto const code = storeNumber(value, constant); code != ReturnCode::Ok)
                return code;
        return GraphNode<float>::setProperty(key, value);
    }

    void process(BlockContext<float> const& ctx) override
    {
        fill(ctx.outputData[0], ctx.numSamples, constant.load(std::memory_order_relaxed));
    }

private:
    std::atomic<float> constant {1.0f};
};

} // namespace elem::nodes
