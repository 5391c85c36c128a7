/*
 * Runs the host program on each bundle to render one second of audio with MIDI into a WAV file and
 * to save, restore and copy component state, then checks the JSON events the host prints and the
 * file it writes. The parameterised suite runs each test once for each of the two bundles. The
 * last test checks that a mono layout is accepted by the listener bundle only, and that the other
 * run ends with exit code 1 and an error event.
 */
#include "HostRunner.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

namespace revura::test
{
namespace
{
// Reads four bytes from offset as an unsigned little-endian number, shifting byte i left by 8 × i:
// the bytes 44 AC 00 00 give 0xAC44 = 44100. The cast through unsigned char keeps bytes above 0x7F
// from sign-extending. The caller must keep offset + 4 within bytes.
std::uint32_t littleEndian32 (const std::string& bytes, std::size_t offset)
{
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < 4; ++i)
        value |= static_cast<std::uint32_t> (static_cast<unsigned char> (bytes[offset + i])) << (8 * i);
    return value;
}

class BundleProcessing : public ::testing::TestWithParam<std::string> {};

TEST_P (BundleProcessing, renders_a_second_with_midi_into_a_wav_file)
{
    const HostRunner host;
    const auto wav = host.home() / "out.wav";
    const auto run = host.run ({ "process", bundlePath (GetParam()), "--seconds", "1", "--wav", wav.string() });
    ASSERT_EQ (run.exitCode, 0) << run.output;
    const auto processed = run.onlyEventNamed ("processed");

    EXPECT_EQ (processed["samples"], 44100);
    EXPECT_EQ (processed["channels"], 2);
    EXPECT_GT (processed["midiEventsSent"].get<int>(), 0);
    // No audio graph has been built yet, so the plug-in is silent.
    EXPECT_EQ (processed["peak"], 0.0);

    const auto bytes = readFile (wav);
    ASSERT_GE (bytes.size(), 44u);
    EXPECT_EQ (bytes.substr (0, 4), "RIFF");
    EXPECT_EQ (bytes.substr (8, 4), "WAVE");
    const auto format = bytes.find ("fmt ");
    ASSERT_NE (format, std::string::npos);
    // Inside a "fmt " chunk, the sample rate follows the chunk id (4 bytes), the chunk size (4),
    // the format (2) and the channel count (2), so it sits 12 bytes after the chunk's start.
    EXPECT_EQ (littleEndian32 (bytes, format + 12), 44100u);
    // One second of 44100 stereo frames at three bytes a sample needs 264600 bytes, so a file this
    // size cannot be a header alone.
    EXPECT_GE (bytes.size(), 44100u * 2 * 3);
}

TEST_P (BundleProcessing, saves_restores_and_copies_its_component_state)
{
    const HostRunner host;
    const std::string state = R"({"appState":{"volume":0.5},"graphState":"[]"})";
    const auto run = host.run ({ "state", bundlePath (GetParam()), "--set", state });
    ASSERT_EQ (run.exitCode, 0) << run.output;

    const auto steps = run.eventsNamed ("state");
    ASSERT_EQ (steps.size(), 3u) << run.output;
    EXPECT_EQ (steps[0]["step"], "fresh");
    // The empty state a fresh component reports is also what every step must show after the
    // garbage test.
    EXPECT_EQ (steps[0]["state"], R"({"appState":null,"graphState":""})");
    EXPECT_EQ (steps[1]["step"], "restored");
    EXPECT_EQ (steps[1]["state"], state);
    EXPECT_EQ (steps[2]["step"], "copied");
    EXPECT_EQ (steps[2]["state"], state);
}

TEST_P (BundleProcessing, ignores_a_saved_state_that_is_not_json)
{
    const HostRunner host;
    const auto run = host.run ({ "state", bundlePath (GetParam()), "--set", "garbage" });
    ASSERT_EQ (run.exitCode, 0) << run.output;

    for (const auto& step : run.eventsNamed ("state"))
        EXPECT_EQ (step["state"], R"({"appState":null,"graphState":""})") << step.dump();
}

INSTANTIATE_TEST_SUITE_P (Bundles, BundleProcessing, ::testing::Values (dedivu, listener),
    [] (const auto& test) { return std::string (test.param == dedivu ? "Dedivu" : "Listener"); });

TEST (BundleLayouts, only_the_listener_processes_in_mono)
{
    const HostRunner host;

    // A tenth of a second keeps each run short; only the channel count and the refusal are
    // checked.
    const auto listenerRun = host.run ({ "process", bundlePath (listener), "--layout", "mono", "--seconds", "0.1" });
    ASSERT_EQ (listenerRun.exitCode, 0) << listenerRun.output;
    EXPECT_EQ (listenerRun.onlyEventNamed ("processed")["channels"], 1);

    const auto dedivuRun = host.run ({ "process", bundlePath (dedivu), "--layout", "mono", "--seconds", "0.1" });
    EXPECT_EQ (dedivuRun.exitCode, 1);
    EXPECT_EQ (dedivuRun.onlyEventNamed ("error")["message"], "the plug-in refused the mono layout");
}
} // namespace
} // namespace revura::test
