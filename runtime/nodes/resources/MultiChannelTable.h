#pragma once

#include "Table.h"

#include <limits>

namespace elem::nodes
{

/** "mc.table": the table lookup of "table" on every channel of the buffer, channel c to output c.
    Outputs beyond the buffer's channels stay silent; channels beyond the outputs are not read. */
class MultiChannelTable final : public Table
{
public:
    MultiChannelTable(NodeId nodeId, double sr, int bs) : Table(nodeId, sr, bs, std::numeric_limits<std::size_t>::max()) {}
};

} // namespace elem::nodes
