/*
 * Tests reading the version resource of a PE file and querying its strings, using images built in
 * memory by the PeFixture helpers and written into a temporary folder. The passing tests check
 * that the first translation picks the string table and that table and key names match regardless
 * of letter case. The failing tests cut the image short, overwrite fields at PeLayout offsets or
 * flip single bytes, then expect either a specific std::system_error code or any exception, but
 * never a crash. systemErrorOf turns a reader failure into an error code that can be compared.
 */
#include "PeFixture.h"
#include "TemporaryRoot.h"

#include <gear/FileVersion.h>
#include <gear/GearError.h>

#include <revura/peversion/PeImageReader.h>
#include <revura/peversion/VersionResource.h>
#include <revura/winerror/WindowsError.h>

#include <gtest/gtest.h>

namespace revura::gear
{
namespace
{
using namespace testing;
using winerror::Code;

// Returns the code of the std::system_error the reader throws, or an empty code when the read
// succeeds; any other exception propagates.
std::error_code systemErrorOf (const std::filesystem::path& file)
{
    try
    {
        peversion::readVersionResource (file);
    }
    catch (const std::system_error& error)
    {
        return error.code();
    }
    return {};
}

class FileVersionTest : public ::testing::Test
{
protected:
    // Writes under the test's temporary root; tests that need several files pass distinct names.
    std::filesystem::path write (const Bytes& bytes, const std::string& name = "Plugin.dll")
    {
        const auto file = folder.root() / name;
        writeFile (file, bytes);
        return file;
    }

    services::testing::TemporaryRoot folder;
};

TEST_F (FileVersionTest, reads_product_strings_of_the_first_translation)
{
    // The fixture's ProductName and ProductVersion come back through the first translation's
    // string table.
    const auto buffer = read_file_version_info (write (pluginBinary (u"Foo Synth", u"1.4.2")));
    EXPECT_EQ (query_version_string (buffer, "ProductName"), "Foo Synth");
    EXPECT_EQ (query_version_string (buffer, "ProductVersion"), "1.4.2");
    // versionResourceSize agrees with the number of bytes read_file_version_info returns.
    EXPECT_EQ (peversion::versionResourceSize (folder.root() / "Plugin.dll"), buffer.size());
}

TEST_F (FileVersionTest, string_table_names_match_without_regard_to_letter_case)
{
    VersionInfo info;
    // The table name is upper case, while the translation formats as "040904b0", yet the lookup
    // still finds it; the lower-case key "productname" matches as well.
    info.stringTableName = u"040904B0";
    info.strings = { { u"ProductName", u"Upper" } };
    const auto buffer = read_file_version_info (write (peImage (versionResource (info))));
    EXPECT_EQ (query_version_string (buffer, "ProductName"), "Upper");
    EXPECT_EQ (query_version_string (buffer, "productname"), "Upper");
}

TEST_F (FileVersionTest, only_the_first_translation_is_looked_up)
{
    VersionInfo info;
    // The translation 0x0409/0x04E4 names the table "040904e4", but the only table is "040904b0",
    // so the lookup finds nothing instead of falling back to it.
    info.translation = std::pair<std::uint16_t, std::uint16_t> { 0x0409, 0x04E4 };
    info.stringTableName = u"040904b0"; // a table for another code page than the translation names
    info.strings = { { u"ProductName", u"Elsewhere" } };
    const auto buffer = read_file_version_info (write (peImage (versionResource (info))));
    EXPECT_EQ (query_version_string (buffer, "ProductName"), std::nullopt);
}

TEST_F (FileVersionTest, formats_translation_codes_as_lower_case_hexadecimal)
{
    // Each 16-bit part becomes four lower-case hex digits, language first: 0x0409 and 0x04E4 give
    // "040904e4".
    EXPECT_EQ (format_translation_code (0x0409, 0x04E4), "040904e4");
    EXPECT_EQ (format_translation_code (0x0409, 0x04B0), "040904b0");
    EXPECT_EQ (format_translation_code (0, 0xFFFF), "0000ffff");
}

TEST_F (FileVersionTest, string_errors_and_absences)
{
    // Without a translation the query fails instead of returning nothing, even though the string
    // exists.
    VersionInfo withoutTranslation;
    withoutTranslation.translation.reset();
    withoutTranslation.strings = { { u"ProductName", u"Hidden" } };
    const auto noTranslation = read_file_version_info (write (peImage (versionResource (withoutTranslation)), "a.dll"));
    try
    {
        query_version_string (noTranslation, "ProductName");
        FAIL() << "a resource without translation must fail";
    }
    catch (const GearError& error)
    {
        EXPECT_STREQ (error.what(), "Unable to query translation info");
    }

    VersionInfo withoutName;
    withoutName.strings = { { u"ProductVersion", u"2.0" } };
    // A key missing from an existing table is an absence (nullopt), not an error.
    const auto noName = read_file_version_info (write (peImage (versionResource (withoutName)), "b.dll"));
    EXPECT_EQ (query_version_string (noName, "ProductName"), std::nullopt);
    EXPECT_EQ (query_version_string (noName, "ProductVersion"), "2.0");

    // A translation value of two bytes holds no whole pair.
    Bytes shortPair { 0x09, 0x04 };
    // The Translation value holds two bytes, only the language code, so it is not a whole pair of
    // 16-bit codes. The block is built without a PE image because query_version_string reads
    // resource bytes directly.
    const auto shortTranslation = versionBlock (u"VS_VERSION_INFO", {}, 0, false,
                                                { versionBlock (u"VarFileInfo", {}, 0, true, { versionBlock (u"Translation", shortPair, 2, false) }) });
    try
    {
        query_version_string (shortTranslation, "ProductName");
        FAIL() << "a one-unit translation must fail";
    }
    catch (const GearError& error)
    {
        EXPECT_STREQ (error.what(), "Buffer is not of length 2");
    }
}

TEST_F (FileVersionTest, strings_keep_their_blanks_and_replace_unpaired_surrogates)
{
    VersionInfo info;
    // 0xD800 is an unpaired surrogate and becomes U+FFFD (EF BF BD in UTF-8); the blanks around
    // the value are kept, and an empty value gives "" rather than nullopt.
    info.strings = { { u"ProductName", std::u16string (u" Foo ") + char16_t (0xD800) + u"x" }, { u"ProductVersion", u"" } };
    const auto buffer = read_file_version_info (write (peImage (versionResource (info))));
    EXPECT_EQ (query_version_string (buffer, "ProductName"), " Foo \xEF\xBF\xBDx");
    EXPECT_EQ (query_version_string (buffer, "ProductVersion"), "");
}

TEST_F (FileVersionTest, files_without_a_version_resource_fail_with_the_system_error)
{
    const auto checkCode = [&] (const std::filesystem::path& file, Code code) {
        SCOPED_TRACE (file.string());
        try
        {
            read_file_version_info (file);
            FAIL() << "expected a failure";
        }
        catch (const std::system_error& error)
        {
            EXPECT_EQ (error.code(), winerror::makeErrorCode (code));
        }
    };
    // Missing file, non-PE bytes, a resource of type 3 instead of 16, and a folder in place of a
    // file each map to their own code.
    checkCode (folder.root() / "missing.dll", Code::fileNotFound);
    checkCode (write ({ 'n', 'o', 't', ' ', 'a', ' ', 'P', 'E' }, "text.dll"), Code::badExeFormat);
    checkCode (write (peImage ({ 1, 2, 3, 4, 5, 6, 7, 8 }, 3), "icon.dll"), Code::resourceTypeNotFound);
    std::filesystem::create_directories (folder.root() / "Foo.vst3");
    checkCode (folder.root() / "Foo.vst3", Code::accessDenied);

    auto withoutResources = pluginBinary (u"x", u"1");
    // Zeroing the resource directory's address leaves the image with no resource data.
    putU32 (withoutResources, PeLayout::resourceDataDirectory, 0);
    checkCode (write (withoutResources, "plain.dll"), Code::resourceDataNotFound);
}

TEST_F (FileVersionTest, every_truncation_of_an_image_is_an_error_never_a_read_past_its_end)
{
    const auto image = pluginBinary (u"Foo", u"1.0.0");
    const auto file = folder.root() / "cut.dll";
    // Every prefix of the image up to 8 bytes into the version data, including the empty file,
    // must fail with a system error.
    for (std::size_t length = 0; length < PeLayout::versionData + 8; ++length)
    {
        writeFile (file, Bytes (image.begin(), image.begin() + static_cast<std::ptrdiff_t> (length)));
        EXPECT_NE (systemErrorOf (file), std::error_code()) << "length " << length;
    }
}

TEST_F (FileVersionTest, malformed_tables_are_errors)
{
    const auto image = pluginBinary (u"Foo", u"1.0.0");
    struct Case
    {
        const char* what;
        std::size_t offset;
        std::uint32_t value;
        bool wide;
        Code code;
    };
    // Each case overwrites one field, 32-bit when wide and 16-bit otherwise. 0x3C holds the PE
    // header offset; 0x80000000 | 72 sets the bit that marks a subdirectory, here pointing at the
    // data entry.
    const Case cases[] = {
        { "PE header offset past the file", 0x3C, 0xFFFFFFF0u, true, Code::badExeFormat },
        { "optional header larger than the file", PeLayout::peHeader + 20, 0xFFFF, false, Code::invalidData },
        { "unknown optional header magic", PeLayout::optionalHeader, 0x1234, false, Code::badExeFormat },
        { "section count past the file", PeLayout::peHeader + 6, 0xFFFF, false, Code::invalidData },
        { "resources outside every section", PeLayout::resourceDataDirectory, 0x900000, true, Code::invalidData },
        { "type directory claiming 65535 entries", PeLayout::typeDirectory + 14, 0xFFFF, false, Code::invalidData },
        { "name directory offset past the section", PeLayout::typeDirectory + 20, 0xFFFFFFFFu, true, Code::invalidData },
        { "a leaf where the name directory belongs", PeLayout::typeDirectory + 20, 24, true, Code::invalidData },
        { "a directory where the data entry belongs", PeLayout::languageDirectory + 20, 0x80000000u | 72, true, Code::invalidData },
        { "data larger than the file", PeLayout::dataEntry + 4, 0x7FFFFFFFu, true, Code::invalidData },
        { "data address outside every section", PeLayout::dataEntry, 0x50000, true, Code::invalidData },
        { "data shorter than a block header", PeLayout::dataEntry + 4, 4, true, Code::invalidData },
    };
    for (const auto& c : cases)
    {
        // Each case starts from an unbroken copy, so only one field differs.
        auto broken = image;
        if (c.wide)
            putU32 (broken, c.offset, c.value);
        else
            putU16 (broken, c.offset, static_cast<std::uint16_t> (c.value));
        EXPECT_EQ (systemErrorOf (write (broken, "broken.dll")), winerror::makeErrorCode (c.code)) << c.what;
    }
}

TEST_F (FileVersionTest, every_byte_of_the_headers_and_tree_may_be_garbage)
{
    const auto image = pluginBinary (u"Foo", u"1.0.0");
    const auto file = folder.root() / "flipped.dll";
    // Every byte before the version data is set to 0xFF and then 0x80 in turn.
    for (std::size_t offset = 0; offset < PeLayout::versionData; ++offset)
        for (const std::uint8_t garbage : { std::uint8_t { 0xFF }, std::uint8_t { 0x80 } })
        {
            auto broken = image;
            broken[offset] = garbage;
            writeFile (file, broken);
            try
            {
                const auto resource = peversion::readVersionResource (file);
                query_version_string (resource, "ProductName");
            }
            catch (const std::exception&)
            {
                // Any error is fine; only a crash or a read past the file is not.
            }
        }
}

TEST (VersionResourceTest, malformed_blocks_are_not_found_and_never_read_past)
{
    VersionInfo info;
    info.strings = { { u"ProductName", u"Foo" } };
    const auto resource = versionResource (info);
    // Every prefix shorter than the whole resource leaves the root claiming more bytes than exist.
    for (std::size_t length = 0; length < resource.size(); ++length)
    {
        const Bytes cut (resource.begin(), resource.begin() + static_cast<std::ptrdiff_t> (length));
        // The root claims more bytes than the cut buffer has, so nothing inside it is trusted.
        EXPECT_EQ (peversion::queryVersionValue (cut, "\\StringFileInfo\\040904b0\\ProductName"), std::nullopt) << length;
    }

    auto zeroLengthChild = resource;
    const auto stringFileInfo = 92u; // first child of the root: header, name and fixed info before it
    // A child with zero length cannot be stepped over, so the lookup stops with nothing found.
    putU16 (zeroLengthChild, stringFileInfo, 0);
    EXPECT_EQ (peversion::queryVersionValue (zeroLengthChild, "\\StringFileInfo\\040904b0\\ProductName"), std::nullopt);

    auto overlongChild = resource;
    // A child claiming 0xFFFF bytes runs past the root's end and is likewise not followed.
    putU16 (overlongChild, stringFileInfo, 0xFFFF);
    EXPECT_EQ (peversion::queryVersionValue (overlongChild, "\\StringFileInfo\\040904b0\\ProductName"), std::nullopt);
}

TEST (VersionResourceTest, text_lengths_claiming_more_than_the_block_are_cut_at_its_end)
{
    Bytes text { 'h', 0, 'i', 0 };
    auto block = versionBlock (u"VS_VERSION_INFO", text, 2, true);
    putU16 (block, 2, 0x7FFF); // claims 32767 characters
    // "\\" queries the root's own value; its text is read only up to the block's end, giving the
    // two characters present.
    const auto units = ver_query_value (block, "\\");
    ASSERT_TRUE (units.has_value());
    EXPECT_EQ (*units, u"hi");
}

} // namespace
} // namespace revura::gear
