/*
 * Dumps compactly, replacing invalid UTF-8 instead of throwing, and flushes each line at once.
 */
#include "JsonLines.h"

#include <cstdio>

namespace revura::host
{

void emitJson (const nlohmann::json& object)
{
    const auto line = object.dump (-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
    std::fwrite (line.data(), 1, line.size(), stdout);
    std::fflush (stdout);
}

} // namespace revura::host
