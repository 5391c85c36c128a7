#pragma once

#include "elem/GraphNode.h"

namespace revura
{

/** A page event's payload naming the node by its "name" property as "source" (null when the
    node has no name, so the page always finds the member). Message thread. */
template <typename FloatType>
elem::js::Value payloadNamingSource (const elem::GraphNode<FloatType>& node, elem::js::Object payload)
{
    const auto& props = node.getProperties();
    const auto name = props.find ("name");
    payload.insert_or_assign ("source", name != props.end() ? name->second : elem::js::Value (elem::js::Null {}));
    return elem::js::Value (std::move (payload));
}

} // namespace revura
