#pragma once

#include <nlohmann/json.hpp>

namespace revura::host
{

/** Writes one compact JSON object on its own line of standard output and flushes it, so that
    tests can read the host's results line by line while the plug-ins also print to the console.
*/
void emitJson (const nlohmann::json& object);

} // namespace revura::host
