/*
 * Compact JSON with non-ASCII kept as UTF-8, never throwing on bad bytes.
 */
#include "JsonText.h"

namespace revura
{

std::string toJsonText (const nlohmann::json& value)
{
    return value.dump (-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

} // namespace revura
