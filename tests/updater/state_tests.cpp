/*
 * Checks the updater's value types through tables of cases: the JSON and debug text of each
 * UpdaterState variant, strict semantic version parsing and ordering, how an Updater takes its
 * version and catalogue endpoint from its config, and how TokenAuth parses credential JSON.
 */
#include "src/dedivu/SemanticVersion.h"
#include "src/dedivu/TokenAuth.h"
#include "src/dedivu/Updater.h"
#include "src/dedivu/UpdaterError.h"
#include "src/dedivu/UpdaterState.h"

#include <gtest/gtest.h>

using namespace dedivu_updater;

namespace
{

struct JsonCase
{
    UpdaterState state;
    std::string json;
};

TEST (UpdaterStateJson, EveryVariantIsCompactWithStateFirstAndFieldsInOrder)
{
    const std::vector<JsonCase> cases {
        { states::Idle {}, R"({"state":"idle"})" },
        { states::UpToDate {}, R"({"state":"up_to_date"})" },
        { states::Checking { true }, R"({"state":"checking","manual":true})" },
        { states::Checking { false }, R"({"state":"checking","manual":false})" },
        { states::ReadyToDownload { "1.2.3", "https://example.test/a.exe" },
          R"({"state":"ready_to_download","version":"1.2.3","url":"https://example.test/a.exe"})" },
        { states::Downloading { "1.2.3", "https://example.test/a.exe", 10, 20, "/tmp/i/a.exe" },
          R"({"state":"downloading","version":"1.2.3","url":"https://example.test/a.exe","downloaded_bytes":10,"total_bytes":20,"path":"/tmp/i/a.exe"})" },
        { states::ReadyToInstall { "1.2.3", "/tmp/i/a.msi" }, R"({"state":"ready_to_install","version":"1.2.3","path":"/tmp/i/a.msi"})" },
        { states::Installing { "1.2.3", "/tmp/i/a.msi" }, R"({"state":"installing","version":"1.2.3","path":"/tmp/i/a.msi"})" },
        { states::ReadyToRelaunch { "1.2.3" }, R"({"state":"ready_to_relaunch","version":"1.2.3"})" },
        { states::ReadyToRelaunch { "a\"b\\c\n\x01" }, R"({"state":"ready_to_relaunch","version":"a\"b\\c\n\u0001"})" },
        { states::ReadyToInstall { "1", "C:\\Temp\\a b.exe" }, R"({"state":"ready_to_install","version":"1","path":"C:\\Temp\\a b.exe"})" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (toJson (c.state), c.json);
}

TEST (UpdaterStateJson, PathWithoutUtf8FormCannotBeSerialised)
{
    try
    {
        (void) toJson (states::Installing { "1", std::filesystem::path ("/tmp/\xff.exe") });
        FAIL() << "expected an error";
    }
    catch (const UpdaterError& error)
    {
        EXPECT_STREQ (error.what(), "unable to serialize state");
        // detailedText adds the cause under "Caused by:", so the error keeps its inner reason
        // beneath the outer message.
        EXPECT_EQ (detailedText (error), "unable to serialize state\n\nCaused by:\n    path contains invalid UTF-8 characters");
    }
}

TEST (UpdaterStateDebugText, NamesAloneOrNameWithFields)
{
    EXPECT_EQ (debugText (states::Idle {}), "Idle");
    EXPECT_EQ (debugText (states::UpToDate {}), "UpToDate");
    EXPECT_EQ (debugText (states::Checking { true }), "Checking { manual: true }");
    EXPECT_EQ (debugText (states::ReadyToRelaunch { "1.0.0" }), "ReadyToRelaunch { version: \"1.0.0\" }");
    EXPECT_EQ (debugText (states::Downloading { "1", "u", 1, 2, "/p" }),
               "Downloading { version: \"1\", url: \"u\", downloaded_bytes: 1, total_bytes: 2, path: \"/p\" }");
}

TEST (SemanticVersionParse, AcceptsOnlyStrictVersions)
{
    const std::vector<std::pair<std::string, bool>> cases {
        { "0.9.0", true }, { "1.2.3-beta.1+build.5", true }, { "10.20.30", true },
        { "v1.2.3", false }, { "1.2", false }, { "1.2.3 ", false }, { "latest", false }, { "01.2.3", false },
        { "1.2.3-", false }, { "1.2.3-01", false }, { "", false }, { "1.2.3.4", false },
    };
    for (const auto& [text, valid] : cases)
        EXPECT_EQ (SemanticVersion::parse (text).has_value(), valid) << text;
}

TEST (SemanticVersionOrder, FollowsPrecedence)
{
    // Each entry must compare below the next. Numeric parts compare as numbers (0.9.0 < 0.10.0), a
    // pre-release sorts below its release, and build metadata also orders values, so 1.0.0 <
    // 1.0.0+1.
    const std::vector<std::string> ascending { "0.0.0", "0.9.0", "0.10.0", "1.0.0-alpha", "1.0.0-alpha.1",
                                               "1.0.0-alpha.beta", "1.0.0-beta.2", "1.0.0-beta.11", "1.0.0", "1.0.0+1", "1.0.0+01",
                                               "1.0.0+2", "1.0.0+2.a", "1.0.0+a", "2.0.0" };
    for (std::size_t i = 0; i + 1 < ascending.size(); ++i)
        EXPECT_LT (*SemanticVersion::parse (ascending[i]), *SemanticVersion::parse (ascending[i + 1])) << ascending[i];
    EXPECT_EQ (*SemanticVersion::parse ("1.0.0-rc.1+7"), *SemanticVersion::parse ("1.0.0-rc.1+7"));
}

TEST (UpdaterCreation, VersionAndEndpointFromConfig)
{
    // Each tuple holds the config version, the environment as a byte, the expected parsed version
    // and the expected endpoint index. The unparsable "latest" becomes 0.0.0, and environment 7
    // maps to the same index as 0.
    const std::vector<std::tuple<std::string, std::uint8_t, std::string, int>> cases {
        { "0.9.0", 0, "0.9.0", 2 }, { "latest", 1, "0.0.0", 1 }, { "1.0.0", 2, "1.0.0", 0 }, { "1.0.0", 7, "1.0.0", 2 },
    };
    for (const auto& [version, environment, parsed, index] : cases)
    {
        Updater updater (UpdaterConfig { version, static_cast<UpdaterEnvironment> (environment), "p", "/tmp/x" },
                         revura::client::CatalogueEndpoints { { "http://e0", "http://e1", "http://e2" } });
        EXPECT_EQ (updater.current_version().toString(), parsed);
        // The endpoint is the chosen base URL with "/graphql" appended.
        EXPECT_EQ (updater.api_client.endpoint(), "http://e" + std::to_string (index) + "/graphql");
        EXPECT_EQ (updater.state(), UpdaterState { states::Idle {} });
        EXPECT_FALSE (updater.install_details.has_value());
    }
}

TEST (TokenAuthParse, ObjectsAndArrays)
{
    // Unknown fields are ignored, a null refresh token counts as absent, and a two-element array
    // is read as access then refresh token.
    EXPECT_EQ (TokenAuth::parse (R"({"access_token":"a","refresh_token":"r","extra":1})"), (TokenAuth { "a", "r" }));
    EXPECT_EQ (TokenAuth::parse (R"({"access_token":"a","refresh_token":null})"), (TokenAuth { "a", std::nullopt }));
    EXPECT_EQ (TokenAuth::parse (R"({"access_token":"a"})"), (TokenAuth { "a", std::nullopt }));
    EXPECT_EQ (TokenAuth::parse (R"(["a","r"])"), (TokenAuth { "a", "r" }));

    // Each rejection must be an UpdaterError, not a JSON library exception.
    for (const char* bad : { "not json", R"({"refresh_token":"r"})", R"({"access_token":5})",
                             R"({"access_token":"a","refresh_token":3})", "[]", "\"a\"" })
        EXPECT_THROW (TokenAuth::parse (bad), UpdaterError) << bad;

    // 100000 nested arrays must be rejected with UpdaterError, while 100 levels parse normally.
    const std::string deep = R"({"access_token":"a","extra":)" + std::string (100000, '[') + std::string (100000, ']') + "}";
    EXPECT_THROW (TokenAuth::parse (deep), UpdaterError);
    const std::string shallow = R"({"access_token":"a","extra":)" + std::string (100, '[') + std::string (100, ']') + "}";
    EXPECT_EQ (TokenAuth::parse (shallow), (TokenAuth { "a", std::nullopt }));
}

} // namespace
