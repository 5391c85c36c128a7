#pragma once

#include "engine/HostMidiEvent.h"

#include "elem/Value.h"

#include <string>
#include <vector>

namespace revura
{

/** One event for the page: its type and payload, as a node or a streaming thread reported it. */
struct QueuedEvent
{
    std::string type;
    elem::js::Value payload;
};

/** The text of {"events": [{"event": payload, "type": type}, ...]} in the runtime's value print,
    events in the given order. */
std::string printEventDocument (const std::vector<QueuedEvent>& events);

/** The text of [{"noteNumber": n, "velocity": v}, ...]: v is 0 for a note-off and for a note-on
    of velocity 0. */
std::string printNoteBatch (const std::vector<HostMidiEvent>& notes);

} // namespace revura
