/*
 * Tests read_registry_value_by_path against a JSON file that RegistryStore loads as the registry.
 * Each test writes the file, then reads paths and compares the value, or the outer GearError
 * message and its cause's message; the last test loads malformed files directly and checks
 * RegistryFileError's reason.
 */
#include "TemporaryRoot.h"

#include <gear/GearError.h>
#include <gear/RegistryValue.h>

#include <revura/registry/RegistryStore.h>
#include <revura/winerror/WindowsError.h>

#include <gtest/gtest.h>

#include <fstream>

namespace revura::gear
{
namespace
{

// Each test gets its own temporary folder and registry file path.
class RegistryTest : public ::testing::Test
{
protected:
    void writeRegistry (std::string_view json)
    {
        // Truncates so every write replaces the whole file.
        std::ofstream (file, std::ios::trunc) << json;
    }

    /** The outermost message and the cause's message of the failure reading `path`. */
    std::pair<std::string, std::string> failureOf (std::string_view path)
    {
        try
        {
            read_registry_value_by_path (file, path);
        }
        catch (const GearError& error)
        {
            std::string cause;
            // Some failures carry no cause; the cause string then stays empty, which the cases
            // below expect.
            if (error.cause())
            {
                try
                {
                    std::rethrow_exception (error.cause());
                }
                catch (const std::exception& inner)
                {
                    cause = inner.what();
                }
            }
            return { error.what(), cause };
        }
        // Reached only when the read did not throw.
        ADD_FAILURE() << "read " << path;
        return {};
    }

    services::testing::TemporaryRoot folder;
    std::filesystem::path file = folder.root() / "registry.json";
};

// Covers trailing NULs, an unexpanded REG_EXPAND_SZ, a DWORD, a value named "" (the default) and a
// value stored at the hive's root key "".
constexpr std::string_view machine = R"({
  "HKEY_LOCAL_MACHINE": {
    "SOFTWARE\\VST": {
      "VSTPluginsPath": { "type": "REG_SZ", "data": "/opt/vst" },
      "Padded": { "type": "REG_SZ", "data": "/opt/padded\u0000\u0000" },
      "Expanding": { "type": "REG_EXPAND_SZ", "data": "%ProgramFiles%\\VST" },
      "Count": { "type": "REG_DWORD", "data": 3 },
      "": { "type": "REG_SZ", "data": "default" }
    },
    "": { "Root": { "type": "REG_SZ", "data": "at the root" } }
  },
  "HKEY_CURRENT_USER": { "Software\\Maker\\Plugin": { "InstallDir": { "type": "REG_SZ", "data": "/home/u/plugins" } } }
})";

TEST_F (RegistryTest, reads_string_values_by_path)
{
    writeRegistry (machine);
    const struct
    {
        std::string_view path, expected;
    } cases[] = {
        { "HKLM\\SOFTWARE\\VST\\VSTPluginsPath", "/opt/vst" },
        { "HKLM/SOFTWARE/VST/VSTPluginsPath", "/opt/vst" },
        { "HKLM\\software/vst\\vstpluginspath", "/opt/vst" },
        { "HKLM\\SOFTWARE\\VST\\Padded", "/opt/padded" },
        { "HKLM\\SOFTWARE\\VST\\Expanding", "%ProgramFiles%\\VST" },
        { "HKLM\\SOFTWARE\\VST\\", "default" },
        { "HKLM\\Root", "at the root" },
        { "HKCU\\Software\\Maker\\Plugin\\InstallDir", "/home/u/plugins" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (read_registry_value_by_path (file, c.path), c.expected) << c.path;
}

TEST_F (RegistryTest, failures_name_what_could_not_be_read)
{
    writeRegistry (machine);
    // Messages are taken from the same error codes, so the cases do not depend on their wording.
    const auto notFound = winerror::makeErrorCode (winerror::Code::fileNotFound).message();
    const auto invalidData = winerror::makeErrorCode (winerror::Code::invalidData).message();
    const struct
    {
        std::string_view path, message, cause;
    } cases[] = {
        { "hklm\\SOFTWARE\\VST\\VSTPluginsPath", "Invalid hive for key: hklm\\SOFTWARE\\VST\\VSTPluginsPath", "" },
        { "HKU\\S-1-5\\Value", "Invalid hive for key: HKU\\S-1-5\\Value", "" },
        { "HKLM", "Invalid hive for key: HKLM", "" },
        { "HKLM\\SOFTWARE\\Nothing\\Value", "Failed to open registry key: SOFTWARE\\Nothing", notFound },
        { "HKLM\\SOFTWARE\\VST\\Missing", "Failed to get registry value: Missing", notFound },
        { "HKLM\\SOFTWARE\\VST\\Count", "Failed to get registry value: Count", invalidData },
        { "HKLM\\SOFTWARE\\Root", "Failed to get registry value: Root", notFound }, // a parent of stored keys exists, without values
        { "HKLM\\SOFTWARE\\\\VST\\VSTPluginsPath", "Failed to open registry key: SOFTWARE\\\\VST", notFound },
    };
    for (const auto& c : cases)
        EXPECT_EQ (failureOf (c.path), std::make_pair (std::string (c.message), std::string (c.cause))) << c.path;
}

TEST_F (RegistryTest, a_missing_file_is_an_empty_registry)
{
    // A missing file behaves as an empty registry: the key is not found, rather than the load
    // failing.
    EXPECT_EQ (failureOf ("HKLM\\SOFTWARE\\VST\\VSTPluginsPath").first, "Failed to open registry key: SOFTWARE\\VST");
    EXPECT_NO_THROW (registry::RegistryStore::load (file).openKey (registry::Hive::localMachine, ""));
}

TEST_F (RegistryTest, malformed_files_are_refused_with_the_reason)
{
    const struct
    {
        std::string_view json, reason;
    } cases[] = {
        { "{", "parse error" },
        { "[]", "must be a JSON object of hives" },
        { R"({"HKLM":{}})", "unknown hive \"HKLM\"" },
        { R"({"HKEY_LOCAL_MACHINE":[]})", "a hive must be an object" },
        { R"({"HKEY_LOCAL_MACHINE":{"A\\\\B":{}}})", "empty segment" },
        { R"({"HKEY_LOCAL_MACHINE":{"A":{"v":{"type":"REG_BINARY","data":"00"}}}})", "unknown value type" },
        { R"({"HKEY_LOCAL_MACHINE":{"A":{"v":{"type":"REG_SZ","data":1}}}})", "must be a string" },
        { R"({"HKEY_LOCAL_MACHINE":{"A":{"v":{"type":"REG_DWORD","data":4294967296}}}})", "from 0 to 4294967295" },
        { R"({"HKEY_LOCAL_MACHINE":{"A":{"v":{"type":"REG_DWORD","data":-1}}}})", "from 0 to 4294967295" },
        { R"({"HKEY_LOCAL_MACHINE":{"A":{"v":{"type":"REG_DWORD","data":1e400}}}})", "number overflow" },
        { R"({"HKEY_LOCAL_MACHINE":{"A":{"v":{"type":"REG_SZ"}}}})", "exactly the members" },
        { R"({"HKEY_LOCAL_MACHINE":{"A":{"v":{"type":"REG_SZ","data":"x","extra":1}}}})", "exactly the members" },
        { R"({"HKEY_LOCAL_MACHINE":{"Key":{},"KEY":{}}})", "appears twice" },
        { R"({"HKEY_LOCAL_MACHINE":{"A":{"v":{"type":"REG_SZ","data":"x"},"V":{"type":"REG_SZ","data":"y"}}}})", "appears twice" },
    };
    for (const auto& c : cases)
    {
        writeRegistry (c.json);
        try
        {
            registry::RegistryStore::load (file);
            ADD_FAILURE() << "accepted " << c.json;
        }
        catch (const registry::RegistryFileError& error)
        {
            EXPECT_NE (std::string (error.what()).find (c.reason), std::string::npos) << c.json << "\n  gave: " << error.what();
        }
    }

    writeRegistry ("{");
    // A file that does not parse is reported to readers as a missing key, like an absent file.
    EXPECT_EQ (failureOf ("HKLM\\SOFTWARE\\VST\\VSTPluginsPath").first, "Failed to open registry key: SOFTWARE\\VST");
}

} // namespace
} // namespace revura::gear
