#pragma once

#include "engine/IPCStatusBroadcaster.h"
#include "engine/Runtime.h"

#include "elem/Value.h"

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace revura::test
{

struct StatusEvent
{
    std::string type;
    elem::js::Value payload;
};

/** A runtime with the streaming node types registered as the live engine does, rendering
    two-channel blocks, and the status ring its nodes report to. */
struct StreamingRig
{
    explicit StreamingRig (int blockSize = 128);

    int apply (const std::string& json);

    /** Renders one block; returns its two output channels. */
    std::vector<std::vector<float>> renderBlock();

    /** The streaming node the graph made under this id (null when none). */
    std::shared_ptr<elem::GraphNode<float>> node (elem::NodeId id) const;

    /** Every status event pushed since the last call, oldest first. */
    std::vector<StatusEvent> drainStatus();

    IPCStatusBroadcaster status;
    Runtime<float> runtime;
    int blockSize;
    std::map<elem::NodeId, std::weak_ptr<elem::GraphNode<float>>> made;
};

/** A graph whose roots 1 and 2 play channels 0 and 1 of node 10, of the given type, fed by
    constants `left` and `right`; `properties` are extra [3,10,key,value] instructions. */
std::string nodeGraph (const std::string& type, const std::string& properties, double left = 0.0, double right = 0.0);

/** Polls `condition` every few milliseconds, doing `step` in between, until it holds or the
    time runs out; returns its last answer. */
bool eventually (const std::function<bool()>& condition, const std::function<void()>& step = {},
                 std::chrono::milliseconds timeout = std::chrono::seconds (20));

} // namespace revura::test
