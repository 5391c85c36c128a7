/*
 * Tests the catalogue's request builders, the readers of GearPlugins and GearPluginInstaller
 * replies, and the conversion of decoded plug-in records into Plugin values. Request tests compare
 * whole bodies character for character. Reply tests feed JSON text to the readers and check either
 * the decoded members or that the DecodeError message contains an expected fragment, often with
 * the JSON pointer to the failing member. Conversion tests build records directly through record()
 * and check both the GearError message and whether the error carries a cause.
 */
#include <gear/CatalogueRequests.h>
#include <gear/CatalogueResponses.h>
#include <gear/GearError.h>
#include <gear/JsonDocument.h>
#include <gear/PluginConversion.h>

#include <gtest/gtest.h>

namespace revura::gear
{
namespace
{
using gear_plugins::GearPluginsGearPluginsPlugins;

// Returns the message of the exception that a GearError keeps as its cause, by rethrowing it and
// catching it as std::exception; it is used only where the error is expected to hold a cause.
std::string causeOf (const GearError& error)
{
    try
    {
        std::rethrow_exception (error.cause());
    }
    catch (const std::exception& cause)
    {
        return cause.what();
    }
}

/** A GearPlugins body with the given plug-in records (JSON texts). */
std::string catalogueBody (std::initializer_list<std::string_view> plugins)
{
    // The records go inside data.gearPlugins.plugins, and the three braces appended at the end
    // close gearPlugins, data and the root; catalogueBody({}) gives
    // {"data":{"gearPlugins":{"plugins":[]}}}.
    std::string body = R"({"data":{"gearPlugins":{"plugins":[)";
    bool first = true;
    for (const auto plugin : plugins)
    {
        // first keeps the comma away from the first record, so two records join as "a,b" with no
        // leading comma.
        body.append (first ? "" : ",").append (plugin);
        first = false;
    }
    return body + "]}}}";
}

// A complete record carrying every member the reader requires, used wherever a test needs one
// valid record.
constexpr std::string_view dedivuRecord = R"({"id":7,"display_name":"Riredi Vaduro","manufacturer":{"name":"Revura"},"is_revura":true,)"
                                          R"("latest_versions":{"windows":"1.4.2"},"install_details":{"windows":[{"filename":"Dedivu.vst3"}]}})";

TEST (CatalogueRequestTest, request_bodies_are_compact_envelopes_in_member_order)
{
    // Pinning the query lengths makes any change to their text, even in whitespace, fail here as
    // well as in the full-body comparison below.
    EXPECT_EQ (gearPluginsQuery.size(), 192u);
    EXPECT_EQ (gearPluginInstallerQuery.size(), 156u);
    // The body is compact JSON with members in the order variables, query, operationName;
    // variables is null because the GearPlugins query takes no arguments.
    EXPECT_EQ (gear_plugins_request_body(),
               R"({"variables":null,"query":"query GearPlugins {\n  gearPlugins {\n    plugins {\n      id\n      display_name\n)"
               R"(      manufacturer {\n        name\n      }\n      is_revura\n      latest_versions\n      install_details\n    }\n  }\n}\n",)"
               R"("operationName":"GearPlugins"})");
    // forPlugin writes the numeric id as a decimal string ("42"), and the platform appears by its
    // name.
    EXPECT_EQ (gear_plugin_installer_request_body (GearPluginInstallerVariables::forPlugin (42, PluginPlatform::windows())),
               R"({"variables":{"pluginId":"42","platform":"windows"},"query":"query GearPluginInstaller($pluginId: String!, $platform: PluginPlatform!) {\n)"
               R"(  gearPluginInstaller(pluginId: $pluginId, platform: $platform) {\n    url\n  }\n}\n","operationName":"GearPluginInstaller"})");
    // The largest u32 id keeps its full decimal text, "4294967295", with no sign and no
    // truncation.
    EXPECT_EQ (GearPluginInstallerVariables::forPlugin (4294967295u, PluginPlatform::darwin()).pluginId, "4294967295");
}

TEST (CatalogueResponseTest, decodes_well_formed_replies)
{
    // Blanks, tabs and line breaks around the body are accepted. The second record shows tolerated
    // shapes: a null display_name, a manufacturer given as an array holding its name, null
    // latest_versions, and an unknown member "extra" that is ignored.
    const auto response = parse_gear_plugins_response ("  \r\n" + catalogueBody ({ dedivuRecord, R"({"id":8,"display_name":null,"manufacturer":["Other"],"is_revura":false,"latest_versions":null,"install_details":{},"extra":[1,2]})" }) + " \t\r\n");
    ASSERT_TRUE (response.data.has_value());
    const auto& plugins = response.data->gearPlugins.plugins;
    ASSERT_EQ (plugins.size(), 2u);
    EXPECT_EQ (plugins[0].id, 7);
    EXPECT_EQ (plugins[0].display_name, "Riredi Vaduro");
    EXPECT_EQ (plugins[0].manufacturer.name, "Revura");
    EXPECT_TRUE (plugins[0].is_revura);
    EXPECT_EQ (plugins[1].display_name, std::nullopt);
    EXPECT_EQ (plugins[1].manufacturer.name, "Other");
    // latest_versions is held as a raw JSON value, so null survives reading and is checked only
    // later, by conversion.
    EXPECT_TRUE (plugins[1].latest_versions.is_null());

    // Records as arrays of their members, and every optional member of the envelope.
    const auto asArrays = parse_gear_plugins_response (
        R"([{"gearPlugins":[[[-1,"x",{"name":"m"},false,{},{}]]]},[{"message":"boom","locations":[{"line":1,"column":2}],"path":["gearPlugins",0],"extensions":{"code":"E"}}],{"trace":1}])");
    // The array form maps elements to members by position: the reply as [data, errors, extensions]
    // and each record as its six members in declaration order, so -1 becomes the id.
    ASSERT_TRUE (asArrays.data.has_value());
    EXPECT_EQ (asArrays.data->gearPlugins.plugins.at (0).id, -1);
    ASSERT_TRUE (asArrays.errors.has_value());
    EXPECT_EQ (asArrays.errors->at (0).message, "boom");
    EXPECT_EQ (asArrays.errors->at (0).locations->at (0).column, 2);
    // A path segment is either a string key or an integer index; the 0 here compares equal to an
    // int64 segment.
    EXPECT_EQ (asArrays.errors->at (0).path->at (1), GraphQLPathSegment (std::int64_t { 0 }));
    EXPECT_TRUE (asArrays.extensions.has_value());

    const auto installer = parse_gear_plugin_installer_response (R"({"data":{"gearPluginInstaller":{"url":"https://example.invalid/i.exe"}}})");
    EXPECT_EQ (installer.data->gearPluginInstaller.url, "https://example.invalid/i.exe");
}

TEST (CatalogueResponseTest, missing_and_null_data_and_empty_errors)
{
    // A missing data member, an explicit null, and nulls for every optional member all leave both
    // data and errors empty.
    for (const auto* body : { "{}", R"({"data":null})", R"({"data":null,"errors":null,"extensions":null})" })
    {
        const auto response = parse_gear_plugins_response (body);
        EXPECT_FALSE (response.data.has_value()) << body;
        EXPECT_FALSE (response.errors.has_value()) << body;
    }
    // An empty errors array stays present but empty, unlike a missing errors member.
    const auto withEmptyErrors = parse_gear_plugins_response (R"({"errors":[]})");
    ASSERT_TRUE (withEmptyErrors.errors.has_value());
    EXPECT_TRUE (withEmptyErrors.errors->empty());
    // A reply with no records decodes to an empty list, not to an error.
    EXPECT_TRUE (parse_gear_plugins_response (catalogueBody ({})).data->gearPlugins.plugins.empty());
}

TEST (CatalogueResponseTest, malformed_replies_fail_as_a_whole_with_precise_errors)
{
    // validRest supplies the required members after id, so each case that uses it breaks only the
    // one member it names.
    const std::string validRest = R"("manufacturer":{"name":"m"},"is_revura":true,"latest_versions":{},"install_details":{})";
    // Trailing text, a byte order mark, comments, floats or an id one past the int64 range,
    // duplicate members, nulls where a struct is required and arrays of the wrong length must each
    // fail the whole reply.
    const struct
    {
        std::string body;
        std::string error; // a part of the reader's message
    } cases[] = {
        { catalogueBody ({ dedivuRecord }) + "x", "syntax error" },
        { catalogueBody ({ dedivuRecord }) + " {}", "syntax error" },
        { "", "syntax error" },
        { "\xEF\xBB\xBF{}", "byte order mark" },
        { "{\"data\":null} // comment", "syntax error" },
        { R"({"data":{"gearPlugins":{"plugins":[{"id":"7",)" + validRest + "}]}}}", "invalid type: string \"7\", expected i64 at /data/gearPlugins/plugins/0/id" },
        { R"({"data":{"gearPlugins":{"plugins":[{"id":7.0,)" + validRest + "}]}}}", "invalid type: floating point" },
        { R"({"data":{"gearPlugins":{"plugins":[{"id":1e2,)" + validRest + "}]}}}", "invalid type: floating point" },
        { R"({"data":{"gearPlugins":{"plugins":[{"id":9223372036854775808,)" + validRest + "}]}}}", "expected i64" },
        { R"({"data":{"gearPlugins":{"plugins":[{)" + validRest + "}]}}}", "missing field `id` at /data/gearPlugins/plugins/0" },
        { R"({"data":{"gearPlugins":{"plugins":[{"id":1,"id":2,)" + validRest + "}]}}}", "duplicate field `id`" },
        { R"({"data":{"gearPlugins":{"plugins":[{"id":1,"display_name":5,)" + validRest + "}]}}}", "invalid type: integer `5`" },
        { R"({"data":{"gearPlugins":{"plugins":[{"id":1,"manufacturer":{"name":"m"},"is_revura":null,"latest_versions":{},"install_details":{}}]}}})", "invalid type: null, expected a boolean" },
        { R"({"data":{"gearPlugins":{"plugins":[{"id":1,"manufacturer":{"name":"m"},"is_revura":true,"install_details":{}}]}}})", "missing field `latest_versions`" },
        { R"({"data":{"gearPlugins":{"plugins":[{"id":1,"manufacturer":null,"is_revura":true,"latest_versions":{},"install_details":{}}]}}})", "expected struct GearPluginsGearPluginsPluginsManufacturer" },
        { R"({"data":{"gearPlugins":{"plugins":[null]}}})", "invalid type: null, expected struct GearPluginsGearPluginsPlugins" },
        { R"({"data":{"gearPlugins":{"plugins":null}}})", "expected a sequence" },
        { R"({"data":{"gearPlugins":null}})", "expected struct GearPluginsGearPlugins" },
        { R"({"data":{}})", "missing field `gearPlugins`" },
        { R"({"data":{"gearPlugins":{"plugins":[[1,"x",{"name":"m"},true,{}]]}}})", "invalid length 5, expected struct GearPluginsGearPluginsPlugins with 6 elements" },
        { R"([null,null])", "invalid length 2, expected struct Response with 3 elements" },
        { R"({"data":null,"data":null})", "duplicate field `data`" },
        { R"({"errors":[{"locations":[]}]})", "missing field `message`" },
        { R"({"errors":[{"message":"m","path":[1.5]}]})", "expected a string key or an integer index" },
        { R"({"errors":[{"message":"m","locations":[{"line":"1","column":1}]}]})", "invalid type: string \"1\"" },
        { R"({"extensions":[]})", "expected a map" },
        { "\"text\"", "expected struct Response" },
    };
    // Each case must throw DecodeError; the check is a substring match, so the message may carry
    // further context.
    for (const auto& c : cases)
    {
        try
        {
            parse_gear_plugins_response (c.body);
            ADD_FAILURE() << "accepted: " << c.body;
        }
        catch (const DecodeError& error)
        {
            EXPECT_NE (std::string (error.what()).find (c.error), std::string::npos) << c.body << "\n  gave: " << error.what();
        }
    }
    // The installer reply needs url present and not null.
    EXPECT_THROW (parse_gear_plugin_installer_response (R"({"data":{"gearPluginInstaller":{"url":null}}})"), DecodeError);
    EXPECT_THROW (parse_gear_plugin_installer_response (R"({"data":{"gearPluginInstaller":{}}})"), DecodeError);
}

TEST (CatalogueResponseTest, nesting_beyond_the_limit_is_a_decoding_error)
{
    // Builds a reply whose extensions hold depth objects: depth 3 gives
    // {"data":null,"extensions":{"a":{"a":{}}}}, with the loop opening depth - 1 members and the
    // string of braces closing them.
    const auto nestedExtensions = [] (std::size_t depth) // the root object and `depth` objects below it
    {
        std::string body = R"({"data":null,"extensions":)";
        for (std::size_t i = 1; i < depth; ++i)
            body += R"({"a":)";
        body += "{}";
        body += std::string (depth - 1, '}');
        return body + "}";
    };
    // With the root counted, depth maxNestingDepth - 1 gives exactly maxNestingDepth levels and is
    // accepted; one more level is refused.
    EXPECT_NO_THROW (parse_gear_plugins_response (nestedExtensions (JsonDocument::maxNestingDepth - 1)));
    EXPECT_THROW (parse_gear_plugins_response (nestedExtensions (JsonDocument::maxNestingDepth)), DecodeError);

    // 100,000 levels in a 200 KB body: refused at the limit, long before the end of the text.
    const std::string deep = std::string (100000, '[') + std::string (100000, ']');
    // The message must name the recursion limit, so the body is refused for its depth rather than
    // for its shape.
    try
    {
        parse_gear_plugins_response (deep);
        ADD_FAILURE() << "a reply nested 100,000 deep was accepted";
    }
    catch (const DecodeError& error)
    {
        EXPECT_NE (std::string (error.what()).find ("recursion limit exceeded"), std::string::npos) << error.what();
    }
}

TEST (CatalogueResponseTest, repeated_names_inside_held_values_keep_the_last)
{
    // latest_versions repeats "windows"; the held JSON keeps the last value, so conversion yields
    // "2.0", whereas a repeated member of a decoded struct is an error.
    const auto response = parse_gear_plugins_response (catalogueBody (
        { R"({"id":1,"manufacturer":{"name":"m"},"is_revura":true,"latest_versions":{"windows":"1.0","windows":"2.0"},"install_details":{}})" }));
    EXPECT_EQ (convert_gear_plugin (response.data->gearPlugins.plugins.at (0)).latest_versions.at ("windows"), "2.0");
}

// Fixes display_name, manufacturer and is_revura, so tests vary only the id and the two raw JSON
// members that conversion checks.
GearPluginsGearPluginsPlugins record (std::int64_t id, nlohmann::json latestVersions, nlohmann::json installDetails)
{
    return { id, "Name", { "Maker" }, false, std::move (latestVersions), std::move (installDetails) };
}

TEST (PluginConversionTest, converts_records_and_their_maps)
{
    // An install_details entry may be an object, whose unknown members are ignored, or a
    // four-element array in member order, whose fourth element fills the fourth member.
    const auto plugin = convert_gear_plugin (record (4294967295, { { "windows", "1.4.2" }, { "darwin", "1.4.1" } },
                                                     nlohmann::json::parse (R"({"windows":[{"filename":"Foo.vst3","min_version":null,"other":1},["Foo.dll",null,null,"1.2.0"]],"darwin":[]})")));
    EXPECT_EQ (plugin.id, 4294967295u);
    EXPECT_EQ (plugin.display_name, "Name");
    EXPECT_EQ (plugin.manufacturer.name, "Maker");
    EXPECT_EQ (plugin.latest_versions.at ("windows"), "1.4.2");
    const auto& windows = plugin.install_details.at ("windows");
    ASSERT_EQ (windows.size(), 2u);
    EXPECT_EQ (windows[0], (PlatformInstallDetails { "Foo.vst3", std::nullopt, std::nullopt, std::nullopt }));
    EXPECT_EQ (windows[1], (PlatformInstallDetails { "Foo.dll", std::nullopt, std::nullopt, "1.2.0" }));
    EXPECT_TRUE (plugin.install_details.at ("darwin").empty());

    // Id 0 is in range, and a record whose display_name is reset converts to an empty name.
    EXPECT_EQ (convert_gear_plugin (record (0, nlohmann::json::object(), nlohmann::json::object())).id, 0u);
    auto unnamed = record (1, nlohmann::json::object(), nlohmann::json::object());
    unnamed.display_name.reset();
    EXPECT_EQ (convert_gear_plugin (unnamed).display_name, "");
}

TEST (PluginConversionTest, conversion_failures_name_the_member_and_keep_the_reader_error)
{
    // An empty object, valid for both latest_versions and install_details.
    const auto ok = nlohmann::json::object();
    const struct
    {
        GearPluginsGearPluginsPlugins input;
        std::string message;
    } cases[] = {
        { record (-1, ok, ok), "plugin id out of range for u32" },
        { record (4294967296, ok, ok), "plugin id out of range for u32" },
        { record (1, nullptr, ok), "failed to deserialize latest_versions" },
        { record (1, nlohmann::json::array(), ok), "failed to deserialize latest_versions" },
        { record (1, { { "windows", 1 } }, ok), "failed to deserialize latest_versions" },
        { record (1, ok, nullptr), "failed to deserialize install_details" },
        { record (1, ok, nlohmann::json::parse (R"({"windows":{"filename":"x"}})")), "failed to deserialize install_details" },
        { record (1, ok, nlohmann::json::parse (R"({"windows":[null]})")), "failed to deserialize install_details" },
        { record (1, ok, nlohmann::json::parse (R"({"windows":[["a",null,null]]})")), "failed to deserialize install_details" },
        { record (1, ok, nlohmann::json::parse (R"({"windows":[["a",null,null,null,null]]})")), "failed to deserialize install_details" },
        { record (1, ok, nlohmann::json::parse (R"({"windows":[{"filename":3}]})")), "failed to deserialize install_details" },
        { record (1, ok, nlohmann::json::parse (R"({"windows":["Foo.dll"]})")), "failed to deserialize install_details" },
    };
    // The whole message must match; only the "failed to deserialize" errors carry a cause, while
    // the range errors for -1 and 4294967296 carry none.
    for (const auto& c : cases)
    {
        try
        {
            convert_gear_plugin (c.input);
            ADD_FAILURE() << "accepted " << c.message;
        }
        catch (const GearError& error)
        {
            EXPECT_EQ (error.what(), c.message);
            EXPECT_EQ (error.cause() != nullptr, c.message.starts_with ("failed"));
        }
    }

    try
    {
        // A three-element array is one short of the four members, and the cause names both
        // lengths.
        convert_gear_plugin (record (1, ok, nlohmann::json::parse (R"({"windows":[["a",null,null]]})")));
    }
    catch (const GearError& error)
    {
        EXPECT_NE (causeOf (error).find ("invalid length 3, expected struct PlatformInstallDetails with 4 elements"), std::string::npos) << causeOf (error);
    }
}

TEST (PluginConversionTest, one_broken_record_spoils_the_whole_list)
{
    // The second record's null install-details entry fails conversion.
    std::vector<GearPluginsGearPluginsPlugins> records { record (1, { { "windows", "1.0" } }, nlohmann::json::object()),
                                                         record (2, nlohmann::json::object(), nlohmann::json::parse (R"({"windows":[null]})")) };
    records[0].display_name = "Riredi Vaduro";
    // One failing record makes collect_plugins throw for the whole list; once it is removed, the
    // remaining record converts.
    EXPECT_THROW (collect_plugins (records), GearError);
    records.pop_back();
    EXPECT_EQ (collect_plugins (records).size(), 1u);
}

TEST (PluginConversionTest, finds_the_first_entry_named_exactly)
{
    // Builds a Plugin with only its id and display_name set.
    const auto named = [] (std::uint32_t id, std::string name) {
        Plugin plugin;
        plugin.id = id;
        plugin.display_name = std::move (name);
        return plugin;
    };
    // The first exact match wins, so id 2 is returned and not 3.
    EXPECT_EQ (find_dedivu_plugin ({ named (1, "Other"), named (2, "Riredi Vaduro"), named (3, "Riredi Vaduro") })->id, 2u);
    // Matching is case-sensitive, keeps the trailing blank, and never matches an empty name.
    EXPECT_EQ (find_dedivu_plugin ({ named (1, "riredi vaduro"), named (2, "Riredi Vaduro "), named (3, "") }), std::nullopt);
    EXPECT_EQ (find_dedivu_plugin ({}), std::nullopt);
}

} // namespace
} // namespace revura::gear
