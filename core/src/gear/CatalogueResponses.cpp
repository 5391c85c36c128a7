/*
 * Decodes the catalogue's GraphQL reply bodies into the records of CatalogueRecords.h.
 * parseResponse parses the body once into a JsonDocument, reads the envelope, and hands its data
 * member to the reader for that operation. Each level builds a RecordReader over the member names
 * it expects and reads members by their index in that list. Every reader passes down the pointer
 * of the value it reads, extended per member or array element, so a fault names where it lies.
 * Nothing is caught here: the first failure ends the whole decode.
 */
#include "CatalogueResponses.h"

#include "RecordReader.h"

namespace revura::gear
{
namespace
{
using nlohmann::json;

GraphQLErrorLocation readLocation (const JsonDocument& document, const json& value, const std::string& pointer)
{
    // Index 0 is line and 1 is column, following the order of the names list; both members are
    // required.
    const RecordReader record (&document, value, pointer, "Location", { "line", "column" });
    return { readInt64 (record.required (0), record.pointerOf (0)), readInt64 (record.required (1), record.pointerOf (1)) };
}

GraphQLPathSegment readPathSegment (const json& value, const std::string& pointer)
{
    // A segment is a member name or a list index; 1.5 is a number but not an integer, so it fails
    // like any other kind of value.
    if (value.is_string())
        return value.get<std::string>();
    if (value.is_number_integer())
        return readInt64 (value, pointer);
    failInvalidType (value, "a string key or an integer index", pointer);
}

GraphQLError readGraphQLError (const JsonDocument& document, const json& value, const std::string& pointer)
{
    const RecordReader record (&document, value, pointer, "Error", { "message", "locations", "path", "extensions" });
    GraphQLError error;
    error.message = readString (record.required (0), record.pointerOf (0));
    if (const auto* locations = readOptionalArray (record.optional (1), record.pointerOf (1)))
    {
        // Emplaced before the loop so that an empty array gives a present, empty list, unlike an
        // absent member.
        error.locations.emplace();
        for (std::size_t i = 0; i < locations->size(); ++i)
            error.locations->push_back (readLocation (document, (*locations)[i], JsonDocument::childPointer (record.pointerOf (1), i)));
    }
    if (const auto* path = readOptionalArray (record.optional (2), record.pointerOf (2)))
    {
        error.path.emplace();
        for (std::size_t i = 0; i < path->size(); ++i)
            error.path->push_back (readPathSegment ((*path)[i], JsonDocument::childPointer (record.pointerOf (2), i)));
    }
    error.extensions = readOptionalObject (record.optional (3), record.pointerOf (3));
    return error;
}

gear_plugins::GearPluginsGearPluginsPlugins readPlugin (const JsonDocument& document, const json& value, const std::string& pointer)
{
    const RecordReader record (&document, value, pointer, "GearPluginsGearPluginsPlugins",
                               { "id", "display_name", "manufacturer", "is_revura", "latest_versions", "install_details" });
    gear_plugins::GearPluginsGearPluginsPlugins plugin;
    plugin.id = readInt64 (record.required (0), record.pointerOf (0));
    plugin.display_name = readOptionalString (record.optional (1), record.pointerOf (1));
    // The manufacturer is a nested record, read by its own RecordReader anchored at that member's
    // pointer.
    const RecordReader manufacturer (&document, record.required (2), record.pointerOf (2), "GearPluginsGearPluginsPluginsManufacturer", { "name" });
    plugin.manufacturer.name = readString (manufacturer.required (0), manufacturer.pointerOf (0));
    plugin.is_revura = readBool (record.required (3), record.pointerOf (3));
    // Both maps must be present but are copied whole, whatever JSON they hold; their shape is not
    // checked here.
    plugin.latest_versions = record.required (4);
    plugin.install_details = record.required (5);
    return plugin;
}

gear_plugins::ResponseData readGearPluginsData (const JsonDocument& document, const json& value, const std::string& pointer)
{
    const RecordReader data (&document, value, pointer, "ResponseData", { "gearPlugins" });
    const RecordReader gearPlugins (&document, data.required (0), data.pointerOf (0), "GearPluginsGearPlugins", { "plugins" });
    // Each plug-in gets its element's own pointer, so a fault names the exact entry of the list.
    const auto& plugins = readArray (gearPlugins.required (0), gearPlugins.pointerOf (0));

    gear_plugins::ResponseData decoded;
    for (std::size_t i = 0; i < plugins.size(); ++i)
        decoded.gearPlugins.plugins.push_back (readPlugin (document, plugins[i], JsonDocument::childPointer (gearPlugins.pointerOf (0), i)));
    return decoded;
}

gear_plugin_installer::ResponseData readGearPluginInstallerData (const JsonDocument& document, const json& value, const std::string& pointer)
{
    const RecordReader data (&document, value, pointer, "ResponseData", { "gearPluginInstaller" });
    const RecordReader installer (&document, data.required (0), data.pointerOf (0), "GearPluginInstallerGearPluginInstaller", { "url" });
    // The nested braces build ResponseData around its single installer record, which holds only
    // url.
    return { { readString (installer.required (0), installer.pointerOf (0)) } };
}

template <typename Data, typename ReadData>
Response<Data> parseResponse (std::string_view body, ReadData readData)
{
    const auto document = JsonDocument::parse (body);
    // The envelope reader starts at the document's root, whose pointer is the empty string.
    const RecordReader envelope (&document, document.root(), "", "Response", { "data", "errors", "extensions" });

    Response<Data> response;
    // A missing data member and "data": null both leave data empty, so an error-only reply decodes
    // without calling readData.
    if (const auto* data = envelope.optional (0); data != nullptr && ! data->is_null())
        response.data = readData (document, *data, envelope.pointerOf (0));
    if (const auto* errors = readOptionalArray (envelope.optional (1), envelope.pointerOf (1)))
    {
        response.errors.emplace();
        for (std::size_t i = 0; i < errors->size(); ++i)
            response.errors->push_back (readGraphQLError (document, (*errors)[i], JsonDocument::childPointer (envelope.pointerOf (1), i)));
    }
    response.extensions = readOptionalObject (envelope.optional (2), envelope.pointerOf (2));
    return response;
}

} // namespace

// Each public parser pairs its operation's data type with the reader for that data.
Response<gear_plugins::ResponseData> parse_gear_plugins_response (std::string_view body)
{
    return parseResponse<gear_plugins::ResponseData> (body, readGearPluginsData);
}

Response<gear_plugin_installer::ResponseData> parse_gear_plugin_installer_response (std::string_view body)
{
    return parseResponse<gear_plugin_installer::ResponseData> (body, readGearPluginInstallerData);
}

} // namespace revura::gear
