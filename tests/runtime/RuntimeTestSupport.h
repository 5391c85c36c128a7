#pragma once

#include "elem/JSON.h"
#include "elem/Runtime.h"

#include <random>
#include <string>
#include <vector>

/** Small helpers for driving a runtime from tests. */
namespace elem::testing
{

/** Applies a batch written as JSON text. */
inline int applyJson(Runtime<float>& runtime, std::string const& json)
{
    return runtime.applyInstructions(js::parseJSON(json));
}

/** n uniform values in [-1, 1), the same for the same seed. */
inline std::vector<float> noise(std::size_t n, unsigned seed)
{
    std::mt19937 generator(seed);
    std::uniform_real_distribution<float> uniform(-1.0f, 1.0f);
    std::vector<float> values(n);
    for (auto& v : values)
        v = uniform(generator);
    return values;
}

/** Owns host input/output buffers and renders blocks through a runtime. */
class BlockRenderer
{
public:
    BlockRenderer(std::size_t numInputs, std::size_t numOutputs, std::size_t capacity)
        : inputs(numInputs, std::vector<float>(capacity, 0.0f)), outputs(numOutputs, std::vector<float>(capacity, 0.0f))
    {
        for (auto& channel : inputs)
            inputPointers.push_back(channel.data());
        for (auto& channel : outputs)
            outputPointers.push_back(channel.data());
    }

    void render(Runtime<float>& runtime, std::size_t numSamples, void* userData = nullptr,
                BlockEventList const* events = nullptr)
    {
        BlockContext<float> ctx;
        ctx.inputData = inputPointers.data();
        ctx.numInputChannels = inputPointers.size();
        ctx.outputData = outputPointers.data();
        ctx.numOutputChannels = outputPointers.size();
        ctx.numSamples = numSamples;
        ctx.userData = userData;
        ctx.inputEvents = events;
        runtime.process(ctx);
    }

    std::vector<std::vector<float>> inputs;
    std::vector<std::vector<float>> outputs;

private:
    std::vector<float const*> inputPointers;
    std::vector<float*> outputPointers;
};

} // namespace elem::testing
