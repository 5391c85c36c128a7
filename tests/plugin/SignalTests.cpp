/*
 * Tests Signal and SignalConnection. emit calls slots in connection order, and each connection
 * object owns its link: destroying it, or calling disconnect, removes the slot. disconnect may be
 * repeated and may outlive the signal. A move hands the link to the new owner. Slots added or
 * removed during an emission take effect only from the next emission.
 */
#include "plugin/messaging/Signal.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace revura
{
namespace
{
TEST (Signal, calls_slots_in_connection_order_with_the_argument)
{
    Signal<std::string> signal;
    std::vector<std::string> calls;
    auto a = signal.connect ([&] (std::string text) { calls.push_back ("a:" + text); });
    auto b = signal.connect ([&] (std::string text) { calls.push_back ("b:" + text); });

    signal.emit ("x");

    // Slots run in the order they were connected, "a" before "b".
    EXPECT_EQ (calls, (std::vector<std::string> { "a:x", "b:x" }));
}

TEST (Signal, a_destroyed_connection_disconnects_its_slot)
{
    Signal<> signal;
    int calls = 0;
    {
        auto connection = signal.connect ([&] { ++calls; });
        signal.emit();
    }
    signal.emit();

    EXPECT_EQ (calls, 1);
}

TEST (Signal, disconnecting_twice_or_after_the_signal_is_gone_is_harmless)
{
    auto signal = std::make_unique<Signal<>>();
    auto first = signal->connect ([] {});
    auto second = signal->connect ([] {});

    first.disconnect();
    // The second call finds nothing to remove, and disconnecting after the signal is destroyed
    // must not touch it.
    first.disconnect();
    signal.reset();
    second.disconnect();
    SUCCEED();
}

TEST (Signal, slot_disconnected_during_an_emission_still_runs_in_that_emission)
{
    Signal<> signal;
    std::vector<std::string> calls;
    std::optional<SignalConnection> second;
    auto first = signal.connect ([&] {
        calls.push_back ("first");
        // Resetting the optional destroys the second connection while the emission is running.
        second.reset();
    });
    second.emplace (signal.connect ([&] { calls.push_back ("second"); }));

    signal.emit();
    signal.emit();

    // "second" still runs in the emission where it was disconnected, but not in the next one.
    EXPECT_EQ (calls, (std::vector<std::string> { "first", "second", "first" }));
}

TEST (Signal, slot_connected_during_an_emission_waits_for_the_next_one)
{
    Signal<> signal;
    int lateCalls = 0;
    std::optional<SignalConnection> late;
    auto first = signal.connect ([&] {
        // The guard connects the late slot only once, on the first emission.
        if (! late)
            late.emplace (signal.connect ([&] { ++lateCalls; }));
    });

    signal.emit();
    EXPECT_EQ (lateCalls, 0);
    signal.emit();
    EXPECT_EQ (lateCalls, 1);
}

TEST (Signal, moved_connection_disconnects_once_from_its_new_owner)
{
    Signal<> signal;
    int calls = 0;
    SignalConnection kept;
    {
        auto connection = signal.connect ([&] { ++calls; });
        // Move assignment hands the link to kept. The moved-from connection then dies at the end
        // of the block without disconnecting, since the emit below still counts a call.
        kept = std::move (connection);
    }
    signal.emit();
    kept.disconnect();
    signal.emit();

    EXPECT_EQ (calls, 1);
}

TEST (Signal, emitting_without_slots_does_nothing)
{
    Signal<int> signal;
    signal.emit (1);
    SUCCEED();
}
} // namespace
} // namespace revura
