/*
 * Tests for SharedProperties, which holds one JSON value that a writer publishes and a reader
 * fetches with latest() as a shared pointer. The value starts as an empty object. latest() returns
 * the same pointer until something new is published and only ever hands over the newest value.
 * accepts() applies the held value as a filter with "require" and "prohibit" objects.
 */
#include "engine/ipc/SharedProperties.h"

#include <gtest/gtest.h>

#include <thread>

using revura::SharedProperties;
using nlohmann::json;

TEST (SharedProperties, StartsAsAnEmptyObjectAndHandsOverTheNewestValue)
{
    SharedProperties properties;
    const auto initial = properties.latest();
    EXPECT_EQ (*initial, json::object());
    // An unchanged pointer means nothing new was published, so a reader can detect changes by
    // comparing pointers.
    EXPECT_EQ (properties.latest(), initial);

    properties.publish (json { { "a", 1.0 } });
    // Two publishes between reads: the reader skips the first and sees only the second.
    properties.publish (json { { "a", 2.0 } });
    const auto next = properties.latest();
    EXPECT_NE (next, initial);
    EXPECT_EQ ((*next)["a"], 2.0);
}

TEST (SharedProperties, TheReaderEndsOnTheNewestValueHoweverManyCameBetweenReads)
{
    SharedProperties properties;
    // 40 and then 1000 publishes happen without any read in between, and the reader must still
    // land on the last value of each burst.
    for (int i = 0; i < 40; ++i)
        properties.publish (json { { "n", i } });
    const auto seen = properties.latest();
    EXPECT_EQ ((*seen)["n"], 39);
    EXPECT_EQ (properties.latest(), seen);

    for (int i = 0; i < 1000; ++i)
        properties.publish (json { { "n", i } });
    EXPECT_EQ ((*properties.latest())["n"], 999);
}

TEST (SharedProperties, AReaderRacingTheWriterNeverGoesBackToAnOlderValue)
{
    SharedProperties properties;
    constexpr int last = 20000;
    // The writer publishes 0 to 20000 while the main thread polls. ASSERT_GE fails if any read
    // returns an older value than one already seen.
    std::thread writer ([&] {
        for (int i = 0; i <= last; ++i)
            properties.publish (json { { "n", i } });
    });

    int previous = -1;
    // The loop ends only once 20000 has been read, so it relies on latest() eventually returning
    // the final value.
    while (previous != last)
    {
        const auto value = properties.latest();
        // Reads that happen before the first publish return the initial empty object, which has no
        // "n".
        if (! value->contains ("n"))
            continue;
        const int n = (*value)["n"];
        ASSERT_GE (n, previous);
        previous = n;
    }
    writer.join();
}

TEST (SharedProperties, FiltersRequireAndProhibitAdvertisedValues)
{
    struct Case
    {
        const char* name;
        json filter;
        json advertised;
        bool accepted;
    };
    const json drums { { "bus", "drums" } };
    // Every key/value pair under "require" must appear in the advertised object; extra keys are
    // allowed, and 2.0 matches 2. A "prohibit" match rejects. Null properties fail a require, and
    // non-object properties pass a prohibit. A filter, require or prohibit that is not an object
    // is ignored.
    const std::vector<Case> cases {
        { "empty filter takes all", json::object(), nullptr, true },
        { "filter that is not an object takes all", nullptr, drums, true },
        { "require matches", { { "require", drums } }, { { "bus", "drums" }, { "x", 1 } }, true },
        { "require other text", { { "require", drums } }, { { "bus", "keys" } }, false },
        { "require without properties", { { "require", drums } }, nullptr, false },
        { "require numbers compare by value", { { "require", { { "n", 2.0 } } } }, { { "n", 2 } }, true },
        { "prohibit matches", { { "prohibit", drums } }, drums, false },
        { "prohibit other text", { { "prohibit", drums } }, { { "bus", "keys" } }, true },
        { "prohibit with properties not an object", { { "prohibit", drums } }, json::array ({ 1 }), true },
        { "require that is not an object is ignored", { { "require", nullptr } }, nullptr, true },
        { "prohibit that is not an object is ignored", { { "prohibit", "drums" } }, drums, true },
    };

    for (const auto& c : cases)
    {
        // Each case gets a fresh instance, so no earlier filter can affect the result.
        SharedProperties filter;
        filter.publish (c.filter);
        EXPECT_EQ (filter.accepts (c.advertised), c.accepted) << c.name;
    }
}
