#pragma once

#include "elem/GraphNode.h"

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace revura::test
{

/** Runs one block of a node directly: the inputs as given, outputs of the block's length. */
inline std::vector<std::vector<float>> runBlock (elem::GraphNode<float>& node, const std::vector<std::vector<float>>& inputs,
                                                 std::size_t numOutputs, std::size_t numSamples)
{
    std::vector<const float*> in;
    for (const auto& channel : inputs)
        in.push_back (channel.data());
    std::vector<std::vector<float>> outputs (numOutputs, std::vector<float> (numSamples, -99.0f));
    std::vector<float*> out;
    for (auto& channel : outputs)
        out.push_back (channel.data());

    elem::BlockContext<float> ctx;
    ctx.inputData = in.data();
    ctx.numInputChannels = in.size();
    ctx.outputData = out.data();
    ctx.numOutputChannels = out.size();
    ctx.numSamples = numSamples;
    node.process (ctx);
    return outputs;
}

/** The events a node reports, in order. */
struct EventLog
{
    std::vector<std::pair<std::string, elem::js::Value>> events;
    elem::EventHandler handler = [this] (const std::string& type, elem::js::Value payload) { events.emplace_back (type, std::move (payload)); };
};

/** Calls the node's event hook until `done` says so or a generous deadline passes (the file
    writer works on a thread of its own); returns `done`'s last answer. */
inline bool pumpUntil (elem::GraphNode<float>& node, EventLog& log, const std::function<bool()>& done)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (20);
    while (! done() && std::chrono::steady_clock::now() < deadline)
    {
        node.processEvents (log.handler);
        if (! done())
            std::this_thread::sleep_for (std::chrono::milliseconds (2));
    }
    return done();
}

} // namespace revura::test
