#include "StandInLauncher.h"

#include "plugin/webview/ExternalBrowser.h"

#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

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
    test::StandInLauncher launcher;
    const auto marker = launcher.getFolder().getChildFile ("pwned");
    const std::string address = "https://revura.example/?q=a b;touch " + marker.getFullPathName().toStdString() + "&x=$(touch " + marker.getFullPathName().toStdString() + ")`id`";
    ASSERT_TRUE (openExternalAddress (address));

    const auto arguments = launcher.awaitArguments();
    ASSERT_EQ (arguments.size(), 1);
    EXPECT_EQ (arguments[0].toStdString(), address);
    EXPECT_FALSE (marker.exists());
}

TEST (ExternalBrowser, refused_address_starts_nothing)
{
    EXPECT_FALSE (openExternalAddress ("file:///etc/passwd"));
}
} // namespace
} // namespace revura
