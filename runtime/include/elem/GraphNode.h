#pragma once

#include "elem/BlockContext.h"
#include "elem/ReturnCode.h"
#include "elem/SharedResource.h"
#include "elem/Value.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace elem
{

using NodeId = std::int32_t;

using EventHandler = std::function<void(std::string const&, js::Value)>;

/**
    Base of every node type: its id, sample rate, block size and property map.

    Threads: setProperty and processEvents run on the message thread, process on the audio
    thread, reset on the message thread. A node whose process reads a property keeps that value
    in its own atomic member; the property map itself is message-thread only.

    To write a node: derive, override process (read ctx.inputData[0..numInputChannels), write
    every frame of ctx.outputData[0..numOutputChannels)), override setProperty(key, value) to
    validate the keys it knows (return 5 for a wrong kind, 6 for a bad value, else store the
    value atomically and call GraphNode::setProperty so the map keeps it), override the
    resource-aware setProperty when it reads shared resources, and processEvents when it
    reports events. Built-in node headers mention threads only where they do more than this.
*/
template <typename FloatType>
class GraphNode
{
public:
    GraphNode(NodeId nodeId, double sampleRateToUse, int blockSizeToUse)
        : id(nodeId), sampleRate(sampleRateToUse), blockSize(blockSizeToUse)
    {
    }

    virtual ~GraphNode() = default;

    GraphNode(GraphNode const&) = delete;
    GraphNode& operator=(GraphNode const&) = delete;

    /** For nodes that resolve shared resources; by default the resources are not needed. */
    virtual int setProperty(std::string const& key, js::Value const& value, SharedResourceMap& /*resources*/)
    {
        return setProperty(key, value);
    }

    /** Stores the value in the property map. */
    virtual int setProperty(std::string const& key, js::Value const& value)
    {
        props.insert_or_assign(key, value);
        return ReturnCode::Ok;
    }

    virtual void process(BlockContext<FloatType> const& ctx) = 0;

    virtual void processEvents(EventHandler& /*handler*/) {}

    virtual void reset() {}

    /** Message thread: how many outputs the node writes, given how many children it has. The
        runtime lays out no more than that (fewer when no parent reads the last ones) and hands a
        parent reading an outlet past them silence. Where the count follows a property, setting
        that property makes the next commit lay the outputs out again. */
    virtual std::size_t outputCount(std::size_t /*numChildren*/) const { return 1; }

    /** Message thread: work units per frame (WorkUnits.h) that every node of this kind adds to
        a light node's; work that a property brings (a convolver's response, a stretcher) is
        reserved by the node when it is set. */
    virtual std::size_t workPerFrame() const { return 0; }

    NodeId getId() const noexcept { return id; }
    double getSampleRate() const noexcept { return sampleRate; }
    int getBlockSize() const noexcept { return blockSize; }
    js::Object const& getProperties() const noexcept { return props; }

    /** The stored property, or fallback when it is missing or of another kind. */
    template <typename T>
    T getPropertyWithDefault(std::string const& key, T const& fallback) const
    {
        auto it = props.find(key);
        if (it == props.end())
            return fallback;
        if constexpr (std::is_same_v<T, bool>)
            return it->second.isBool() ? it->second.getBool() : fallback;
        else if constexpr (std::is_arithmetic_v<T>)
            return it->second.isNumber() ? static_cast<T>(it->second.getNumber()) : fallback;
        else if constexpr (std::is_same_v<T, std::string>)
            return it->second.isString() ? it->second.getString() : fallback;
        else
            return fallback;
    }

private:
    NodeId id;
    double sampleRate;
    int blockSize;
    js::Object props;
};

} // namespace elem
