// The capture and spectrum nodes in the live engine: their events reach the page through the
// pump, and a captured take is a private file in the user's own user-audio folder.
#include "AudioFileSupport.h"
#include "EngineTestSupport.h"
#include "LogCapture.h"
#include "ScopedEnvironment.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <sys/stat.h>
#include <thread>

namespace revura::test
{
namespace
{
/** Every event the page got so far, from all of its event documents. */
std::vector<nlohmann::json> pageEvents (const EngineHarness& h)
{
    // Each script carries one JSON document between its first and last backtick; the events of all
    // of them are gathered in order.
    std::vector<nlohmann::json> events;
    for (const auto& script : h.scriptsCalling ("__receiveQueuedEvents__"))
    {
        const auto open = script.find ('`');
        const auto close = script.rfind ('`');
        const auto document = nlohmann::json::parse (script.substr (open + 1, close - open - 1));
        for (const auto& event : document["events"])
            events.push_back (event);
    }
    return events;
}

// Returns the payload under "event" of the first event whose "type" matches, or nothing when none
// does.
std::optional<nlohmann::json> firstEventOfType (const EngineHarness& h, const std::string& type)
{
    for (const auto& event : pageEvents (h))
        if (event["type"] == type)
            return event["event"];
    return std::nullopt;
}

TEST (EngineCaptureAndSpectrumEvents, a_take_and_a_spectrum_reach_the_page_through_the_pump)
{
    TempFolder runtimeFolder;
    ScopedEnvironment environment;
    // Takes are stored under this folder, so the test can find and check them.
    environment.set ("XDG_RUNTIME_DIR", runtimeFolder.folder.getFullPathName().toStdString());
    EngineHarness h;
    h.engine->prepare (48000.0, 512);
    // const 0.5 -> revura::fft "spectrum" -> revura::capture "take" (gate node 12, tempo 120) -> root 1.
    h.engine->rebuildElemRuntime (R"([[0,1,"root"],[3,1,"channel",0],[3,1,"fadeInMs",0],[0,10,"const"],[3,10,"value",0.5],
        [0,11,"revura::fft"],[3,11,"name","spectrum"],[3,11,"size",512],[2,11,10,0],
        [0,12,"const"],[3,12,"value",1],[0,13,"const"],[3,13,"value",120],
        [0,14,"revura::capture"],[3,14,"name","take"],[2,14,12,0],[2,14,13,0],[2,14,11,0],[2,1,14,0],[4,[1]],[5]])", false);

    h.processBlock (512);
    h.processBlock (512);
    // Two blocks with the gate at 1, then the gate set to 0 so it falls in the third block, which
    // ends the take.
    ASSERT_EQ (h.engine->applyInstructions (R"([[3,12,"value",0],[5]])"), 0);
    h.processBlock (512);

    // The take is written on another thread, so events are pumped every 2 ms until it shows up or
    // 20 s pass.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (20);
    while (! firstEventOfType (h, "revura.capture") && std::chrono::steady_clock::now() < deadline)
    {
        h.engine->pumpOutgoingEvents();
        std::this_thread::sleep_for (std::chrono::milliseconds (2));
    }

    const auto spectrum = firstEventOfType (h, "fft");
    ASSERT_TRUE (spectrum.has_value());
    EXPECT_EQ ((*spectrum)["source"], "spectrum");

    const auto take = firstEventOfType (h, "revura.capture");
    ASSERT_TRUE (take.has_value());
    EXPECT_EQ ((*take)["source"], "take");
    const juce::File file (juce::String ((*take)["filename"].get<std::string>()));
    // The file lands in revura/user-audio under the runtime folder.
    EXPECT_EQ (file.getParentDirectory(), runtimeFolder.file ("revura/user-audio"));
    struct stat info {};
    ASSERT_EQ (::stat (file.getFullPathName().toRawUTF8(), &info), 0);
    // Readable and writable by the owner only, as is its folder below.
    EXPECT_EQ (info.st_mode & 0777, 0600u);
    ASSERT_EQ (::stat (file.getParentDirectory().getFullPathName().toRawUTF8(), &info), 0);
    EXPECT_EQ (info.st_mode & 0777, 0700u);
    EXPECT_EQ (file.getFileExtension(), ".wav");
    const auto back = readWav (file);
    EXPECT_EQ (back.numChannels, 2);
    EXPECT_EQ (back.bitsPerSample, 16);
    EXPECT_GT (back.samples.getNumSamples(), 0);
    // At 48 kHz a millisecond is 48 frames.
    EXPECT_DOUBLE_EQ ((*take)["durationMs"].get<double>(), back.samples.getNumSamples() / 48.0);
    file.deleteFile();
}

TEST (EngineCaptureAndSpectrumEvents, unnamed_nodes_send_a_null_source_and_a_take_without_a_folder_is_reported)
{
    TempFolder runtimeFolder;
    ScopedEnvironment environment;
    environment.set ("XDG_RUNTIME_DIR", runtimeFolder.folder.getFullPathName().toStdString());
    // A plain file named revura takes the folder's place, so creating revura/user-audio fails with
    // "Not a directory".
    const auto blocker = runtimeFolder.file ("revura");
    ASSERT_TRUE (blocker.replaceWithText ("a plain file where the folder belongs"));
    const auto mark = LogCapture::get().mark();

    EngineHarness h;
    h.engine->prepare (48000.0, 512);
    // The same graph with no "name" on either node.
    h.engine->rebuildElemRuntime (R"([[0,1,"root"],[3,1,"channel",0],[3,1,"fadeInMs",0],[0,10,"const"],[3,10,"value",0.5],
        [0,11,"revura::fft"],[3,11,"size",512],[2,11,10,0],
        [0,12,"const"],[3,12,"value",1],[0,13,"const"],[3,13,"value",120],
        [0,14,"revura::capture"],[2,14,12,0],[2,14,13,0],[2,14,11,0],[2,1,14,0],[4,[1]],[5]])", false);
    h.processBlock (512);
    h.processBlock (512);
    ASSERT_EQ (h.engine->applyInstructions (R"([[3,12,"value",0],[5]])"), 0);
    h.processBlock (512);

    const auto reported = [&] { return LogCapture::get().since (mark).find ("the captured take is not kept") != std::string::npos; };
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (20);
    // Waits for both the spectrum event and the log line, since either may come first.
    while (! (firstEventOfType (h, "fft") && reported()) && std::chrono::steady_clock::now() < deadline)
    {
        h.engine->pumpOutgoingEvents();
        std::this_thread::sleep_for (std::chrono::milliseconds (2));
    }

    const auto spectrum = firstEventOfType (h, "fft");
    ASSERT_TRUE (spectrum.has_value());
    ASSERT_TRUE (spectrum->contains ("source"));
    // The key is present with a null value, not left out.
    EXPECT_TRUE ((*spectrum)["source"].is_null());
    EXPECT_NE (LogCapture::get().since (mark).find ("[error] Failed to create the user audio folder: " + blocker.getFullPathName().toStdString()
                                                   + " (Not a directory); the captured take is not kept"),
               std::string::npos);
    // A failed folder means no capture event, and the plain file in its place is left untouched.
    EXPECT_FALSE (firstEventOfType (h, "revura.capture").has_value());
    EXPECT_TRUE (blocker.existsAsFile());
}

} // namespace
} // namespace revura::test
