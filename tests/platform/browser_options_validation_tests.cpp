/*
 * Table-driven checks of the two validators that guard browser view options. Each case pairs an
 * input with the expected verdict, and a failing case prints its input, so the output names the
 * string that was misjudged.
 */
#include "revura/browser/ViewOptionsValidation.h"

#include <gtest/gtest.h>

using namespace revura::browser;

TEST (BrowserOptionsValidation, private_origin_must_be_our_own_scheme_and_a_plain_host)
{
    // Each rejected origin breaks one rule: a foreign scheme, upper case in the scheme or host, a
    // trailing path, a port or user part, an empty or dot-led host, an empty or digit-led scheme,
    // or no double slash.
    const std::pair<const char*, bool> cases[] = {
        { "revura://dedivu.local", true },
        { "revura-app://a-b.c1", true },
        { "https://dedivu.local", false },
        { "file://dedivu.local", false },
        { "Revura://dedivu.local", false },
        { "revura://Dedivu.local", false },
        { "revura://dedivu.local/", false },
        { "revura://", false },
        { "revura:dedivu.local", false },
        { "://dedivu.local", false },
        { "1revura://dedivu.local", false },
        { "revura://dedivu.local:8080", false },
        { "revura://user@dedivu.local", false },
        { "revura://.local", false },
    };

    for (const auto& [origin, valid] : cases)
        EXPECT_EQ (isValidPrivateOrigin (origin), valid) << origin;
}

TEST (BrowserOptionsValidation, message_handler_name_must_be_a_plain_identifier)
{
    const std::pair<const char*, bool> cases[] = {
        { "revura", true }, { "_bridge2", true }, { "Revura_Dedivu", true },
        { "", false }, { "2revura", false }, { "a.b", false }, { "a;alert(1)", false }, { "a b", false },
    };

    for (const auto& [name, valid] : cases)
        EXPECT_EQ (isValidMessageHandlerName (name), valid) << name;
}
