/*
 * Prints the JSON texts the page receives: queued node and status events wrapped under "events",
 * and played notes as note number and velocity pairs.
 */
#include "PageEventDocuments.h"

namespace revura
{

std::string printEventDocument (const std::vector<QueuedEvent>& events)
{
    elem::js::Array list;
    list.reserve (events.size());
    for (const auto& event : events)
        list.emplace_back (elem::js::Object { { "event", event.payload }, { "type", event.type } });
    return elem::js::Value (elem::js::Object { { "events", std::move (list) } }).toString();
}

std::string printNoteBatch (const std::vector<HostMidiEvent>& notes)
{
    elem::js::Array batch;
    batch.reserve (notes.size());
    for (const auto& note : notes)
    {
        // The channel nibble is masked off, so a note-off on any channel gets velocity 0 while a
        // note-on keeps its second data byte.
        const bool noteOff = (note.status & 0xf0) == 0x80;
        const auto velocity = noteOff ? 0 : note.data2;
        batch.emplace_back (elem::js::Object { { "noteNumber", static_cast<double> (note.data1) },
                                               { "velocity", static_cast<double> (velocity) } });
    }
    return elem::js::Value (std::move (batch)).toString();
}

} // namespace revura
