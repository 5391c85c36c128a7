#pragma once

#include "services/native/logging/LogFacade.h"

namespace revura::services::logging
{

/** Sends every record to the core's receiver of its level as one line: the target, ": " and the
    record's "message" field (other fields are dropped).

    Threads: called on the emitting thread; stateless, takes no lock.
*/
class ForwardingLogLayer final : public Layer
{
public:
    void onEvent (const Record& record) const override;

    /** The target, ": " and the message of record. */
    static std::string formatLine (const Record& record);
};

} // namespace revura::services::logging
