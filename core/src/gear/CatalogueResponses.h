#pragma once

#include "CatalogueRecords.h"

#include <string_view>

namespace revura::gear
{

/** Decode a whole HTTP body of the catalogue's replies, strictly: one JSON value, records as
    objects (members in any order, unknown ones skipped, none twice) or as arrays of their members,
    types exactly as declared. Any fault anywhere throws DecodeError and nothing is returned.
*/
Response<gear_plugins::ResponseData> parse_gear_plugins_response (std::string_view body);
Response<gear_plugin_installer::ResponseData> parse_gear_plugin_installer_response (std::string_view body);

} // namespace revura::gear
