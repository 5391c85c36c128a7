#include "plugin/webview/ExternalBrowser.h"

#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

#include <cstdlib>
#include <thread>

namespace revura
{
namespace
{
struct AddressCase
{
    std::string address;
    bool openable;
};

class ExternalAddress : public ::testing::TestWithParam<AddressCase> {};

TEST_P (ExternalAddress, only_web_and_mail_addresses_are_opened)
{
    EXPECT_EQ (isOpenableExternalAddress (GetParam().address), GetParam().openable);
}

INSTANTIATE_TEST_SUITE_P (ExternalBrowser, ExternalAddress, ::testing::Values (
    AddressCase { "https://revura.example/help", true },
    AddressCase { "http://127.0.0.1:8080/a b", true },
    AddressCase { "HTTPS://revura.example", true },
    AddressCase { "mailto:help@revura.example", true },
    AddressCase { "file:///etc/passwd", false },
    AddressCase { "javascript:alert(1)", false },
    AddressCase { "--help", false },
    AddressCase { "/usr/bin/xterm", false },
    AddressCase { "smb://server/share", false },
    AddressCase { "https://x\nrm -rf ~", false },
    AddressCase { "httpx://revura.example", false },
    AddressCase { "", false }));

// The real launcher path with a stand-in xdg-open first on PATH: the address arrives as one
// argument, and shell syntax in it stays text.
TEST (ExternalBrowser, address_reaches_the_launcher_as_one_argument_without_a_shell)
{
    const auto folder = juce::File::createTempFile ("launcher");
    ASSERT_TRUE (folder.createDirectory());
    const auto record = folder.getChildFile ("arguments.txt");
    const auto marker = folder.getChildFile ("pwned");
    const auto launcher = folder.getChildFile ("xdg-open");
    ASSERT_TRUE (launcher.replaceWithText ("#!/bin/sh\nprintf '%s\\n' \"$#\" \"$@\" > '" + record.getFullPathName() + ".tmp'\nmv '"
                                           + record.getFullPathName() + ".tmp' '" + record.getFullPathName() + "'\n", false, false, "\n"));
    ASSERT_TRUE (launcher.setExecutePermission (true));

    const juce::String oldPath (std::getenv ("PATH"));
    ::setenv ("PATH", (folder.getFullPathName() + ":" + oldPath).toRawUTF8(), 1);

    const std::string address = "https://revura.example/?q=a b;touch " + marker.getFullPathName().toStdString() + "&x=$(touch " + marker.getFullPathName().toStdString() + ")`id`";
    const auto opened = openExternalAddress (address);
    ::setenv ("PATH", oldPath.toRawUTF8(), 1);
    ASSERT_TRUE (opened);

    // The launcher runs detached; wait for its record.
    for (int i = 0; i < 200 && ! record.existsAsFile(); ++i)
        std::this_thread::sleep_for (std::chrono::milliseconds (10));

    juce::StringArray lines;
    lines.addLines (record.loadFileAsString().trimEnd());
    ASSERT_EQ (lines.size(), 2);
    EXPECT_EQ (lines[0], "1");
    EXPECT_EQ (lines[1].toStdString(), address);
    EXPECT_FALSE (marker.exists());
    folder.deleteRecursively();
}

TEST (ExternalBrowser, refused_address_starts_nothing)
{
    EXPECT_FALSE (openExternalAddress ("file:///etc/passwd"));
}
} // namespace
} // namespace revura
