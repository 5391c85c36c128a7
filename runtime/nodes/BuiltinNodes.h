#pragma once

#include "elem/GraphNode.h"
#include "elem/RuntimeServices.h"

#include <functional>
#include <memory>
#include <string>

namespace elem
{

using NodeFactoryFunction = std::function<std::shared_ptr<GraphNode<float>>(NodeId, double, int)>;
using NodeTypeRegistrar = std::function<void(std::string const&, NodeFactoryFunction)>;

/** Registers every built-in node type through `add`. Node types that need the runtime's clock or
    host inputs capture `services`, which outlives every node. */
void registerBuiltinNodes(NodeTypeRegistrar const& add, RuntimeServices& services);

} // namespace elem
