// What the pump sends the page: the event document and the played notes.
#include "EngineTestSupport.h"

#include "elem/ReturnCode.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace revura::test
{
namespace
{
using elem::ReturnCode;

// Every test gets an engine prepared at 48 kHz with 64-sample blocks, so processBlock renders at
// once.
struct EnginePage : ::testing::Test
{
    EnginePage() { h.engine->prepare (48000.0, 64); }
    EngineHarness h;
};

// Each message goes one sample after the one before (positions 0, 1, 2, …), so the buffer keeps
// the list's order.
juce::MidiBuffer notes (std::initializer_list<juce::MidiMessage> messages)
{
    juce::MidiBuffer midi;
    int position = 0;
    for (const auto& message : messages)
        midi.addEvent (message, position++);
    return midi;
}

TEST_F (EnginePage, with_a_runtime_every_pump_sends_an_event_document_even_an_empty_one)
{
    h.engine->rebuildElemRuntime ("", true);
    h.engine->pumpOutgoingEvents();
    h.engine->pumpOutgoingEvents();
    // Two pumps give two calls, although no node or status produced anything in between.
    ASSERT_EQ (h.scriptsCalling ("__receiveQueuedEvents__").size(), 2u);
    EXPECT_EQ (h.lastArgumentOf ("__receiveQueuedEvents__"), R"(`{"events": []}`)");
}

TEST_F (EnginePage, without_a_runtime_pending_status_events_are_still_sent)
{
    h.engine->getStatusBroadcaster().push ("ipc:tx:status", elem::js::Object { { "connected", true } });
    h.engine->pumpOutgoingEvents();
    EXPECT_EQ (h.lastArgumentOf ("__receiveQueuedEvents__"), R"(`{"events": [{"event": {"connected": true}, "type": "ipc:tx:status"}]}`)");
    // The recorded scripts are cleared so that the next check sees only the second pump; a status
    // event is sent once and is then gone.
    h.scripts->clear();
    h.engine->pumpOutgoingEvents();
    EXPECT_TRUE (h.scriptsCalling ("__receiveQueuedEvents__").empty());
}

TEST_F (EnginePage, node_events_come_first_then_status_events)
{
    // A meter named "out" is fed by a const, so rendering a block queues a meter event whose
    // source is "out".
    h.engine->rebuildElemRuntime (R"([[0,1,"root"],[3,1,"channel",0],[3,1,"fadeInMs",0],[0,10,"meter"],[3,10,"name","out"],[0,11,"const"],
        [3,11,"value",0.5],[2,10,11,0],[2,1,10,0],[4,[1]],[5]])", false);
    // The meter event exists only after a block has been rendered, and the status event is pushed
    // after it.
    h.processBlock (64);
    h.engine->getStatusBroadcaster().push ("ipc:rx:status", elem::js::Object { { "peers", 2.0 } });
    h.engine->pumpOutgoingEvents();

    const auto document = h.lastArgumentOf ("__receiveQueuedEvents__");
    const auto meter = document.find (R"("type": "meter")");
    const auto status = document.find (R"({"event": {"peers": 2.0}, "type": "ipc:rx:status"})");
    ASSERT_NE (meter, std::string::npos) << document;
    ASSERT_NE (status, std::string::npos) << document;
    // Node events must come before status events in the same document, whatever order they were
    // queued in.
    EXPECT_LT (meter, status);
    EXPECT_NE (document.find (R"("source": "out")"), std::string::npos) << document;
}

TEST_F (EnginePage, played_notes_reach_the_page_with_velocity_zero_for_note_offs)
{
    h.engine->rebuildElemRuntime (midiSineGraph(), false);
    // Expected: the note-off and the velocity-0 note-on both arrive as velocity 0.0; the
    // controller message produces no entry, and numbers come back as doubles.
    h.processBlock (64, notes ({ juce::MidiMessage::noteOn (1, 60, static_cast<juce::uint8> (100)), juce::MidiMessage::noteOff (1, 60),
                                 juce::MidiMessage::noteOn (2, 61, static_cast<juce::uint8> (0)),
                                 juce::MidiMessage::controllerEvent (1, 7, 100) }));
    h.engine->pumpOutgoingEvents();
    EXPECT_EQ (h.lastArgumentOf ("__receiveMidiEventBatch__"),
               R"([{"noteNumber": 60.0, "velocity": 100.0}, {"noteNumber": 60.0, "velocity": 0.0}, {"noteNumber": 61.0, "velocity": 0.0}])");

    // A second pump with no new block must not resend the batch already delivered.
    h.scripts->clear();
    h.engine->pumpOutgoingEvents();
    EXPECT_TRUE (h.scriptsCalling ("__receiveMidiEventBatch__").empty());
}

TEST_F (EnginePage, a_block_of_no_samples_still_reports_its_notes)
{
    h.engine->rebuildElemRuntime (midiSineGraph(), false);
    // Notes are collected even when the block has zero samples.
    h.processBlock (0, notes ({ juce::MidiMessage::noteOn (1, 64, static_cast<juce::uint8> (80)) }));
    h.engine->pumpOutgoingEvents();
    EXPECT_EQ (h.lastArgumentOf ("__receiveMidiEventBatch__"), R"([{"noteNumber": 64.0, "velocity": 80.0}])");
}

TEST_F (EnginePage, without_a_runtime_no_note_reaches_the_page)
{
    // No rebuild is made here, so there is no runtime to report notes.
    h.processBlock (64, notes ({ juce::MidiMessage::noteOn (1, 64, static_cast<juce::uint8> (80)) }));
    h.engine->pumpOutgoingEvents();
    EXPECT_TRUE (h.scriptsCalling ("__receiveMidiEventBatch__").empty());
}

TEST_F (EnginePage, of_300_notes_in_one_block_the_page_gets_the_first_64)
{
    h.engine->rebuildElemRuntime (midiSineGraph(), false);
    juce::MidiBuffer midi;
    // All 300 notes sit at sample 0, with note number i % 128 and velocity 1 + i / 128 (1 for i up
    // to 127, 2 up to 255, then 3). The first 64 are notes 0 to 63 at velocity 1.
    for (int i = 0; i < 300; ++i)
        midi.addEvent (juce::MidiMessage::noteOn (1, i % 128, static_cast<juce::uint8> (1 + i / 128)), 0);
    h.processBlock (64, midi);
    h.engine->pumpOutgoingEvents();

    const auto batch = nlohmann::json::parse (h.lastArgumentOf ("__receiveMidiEventBatch__"));
    ASSERT_EQ (batch.size(), 64u);
    EXPECT_EQ (batch[0]["noteNumber"], 0.0);
    EXPECT_EQ (batch[63]["noteNumber"], 63.0);
}

TEST_F (EnginePage, long_messages_are_neither_played_nor_reported)
{
    h.engine->rebuildElemRuntime (midiSineGraph(), false);
    const juce::uint8 sysex[] = { 0xf0, 0x7e, 0x00, 0x09, 0x01, 0xf7 };
    juce::MidiBuffer midi;
    midi.addEvent (sysex, sizeof (sysex), 0);
    // Only the note at position 1 is expected in the batch; the longer message at position 0
    // leaves no entry.
    midi.addEvent (juce::MidiMessage::noteOn (1, 62, static_cast<juce::uint8> (50)), 1);
    h.processBlock (64, midi);
    h.engine->pumpOutgoingEvents();
    EXPECT_EQ (h.lastArgumentOf ("__receiveMidiEventBatch__"), R"([{"noteNumber": 62.0, "velocity": 50.0}])");
}

} // namespace
} // namespace revura::test
