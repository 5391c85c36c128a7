#pragma once

#include "elem/GraphNode.h"

namespace revura
{

/** A page event's payload naming the node by its "name" property as "source" (left out when
    the node has no name). Message thread. */
template <typename FloatType>
elem::js::Value payloadNamingSource (const elem::GraphNode<FloatType>& node, elem::js::Object payload)
{
    const auto& props = node.getProperties();
    if (const auto name = props.find ("name"); name != props.end())
        payload.insert_or_assign ("source", name->second);
    return elem::js::Value (std::move (payload));
}

} // namespace revura
