// The engine's page functions end to end: the page's call through a headless view, the
// processor's engine, real audio files in temporary folders and a real HTTP server on 127.0.0.1.
#include "AudioFileSupport.h"
#include "LocalHttpServer.h"
#include "PageFunctionTestSupport.h"
#include "ScopedHome.h"
#include "TemporaryFolder.h"
#include "engine/offline/WavFile.h"

#include "elem/RuntimeLimits.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>

namespace revura
{
namespace
{

constexpr auto constantGraph = R"([[0,1,"root"],[3,1,"channel",0],[3,1,"fadeInMs",0],[0,2,"const"],[3,2,"value",0.5],[2,1,2,0],[4,[1]],[5]])";

/** A processor with an open view, prepared by its host at `sampleRate` (so it has a runtime)
    unless told otherwise. */
struct EnginePage : test::SettlingPage
{
    explicit EnginePage (std::optional<double> sampleRate = 48000.0)
    {
        if (sampleRate)
            processor().prepareToPlay (*sampleRate, 512);
        openView();
    }
};

/** One second of a sine at 44.1 kHz, as a 16-bit WAV file's bytes. */
std::string sineWavBytes (const juce::File& folder, int channels = 1)
{
    juce::AudioBuffer<float> sound (channels, 44100);
    for (int channel = 0; channel < channels; ++channel)
        for (int frame = 0; frame < sound.getNumSamples(); ++frame)
            sound.setSample (channel, frame, 0.25f * std::sin (static_cast<float> (frame) * 0.05f));

    const auto file = folder.getChildFile ("sine.wav");
    EXPECT_TRUE (writeWavFile (file, stereoViewOf (sound), 44100.0, 16).wasOk());
    juce::MemoryBlock bytes;
    file.loadFileAsData (bytes);
    return { static_cast<const char*> (bytes.getData()), bytes.getSize() };
}

juce::File writeFile (const juce::File& file, const std::string& bytes)
{
    file.replaceWithData (bytes.data(), bytes.size());
    return file;
}

std::string fileUrl (const juce::File& file)
{
    return juce::URL (file).toString (false).toStdString();
}

nlohmann::json audioResource (double sampleRate, double durationSeconds)
{
    return { { "sampleRate", sampleRate }, { "durationSeconds", durationSeconds } };
}

struct EngineCallCase
{
    std::string function;
    nlohmann::json params;
    std::string error; // empty: the call resolves with no value
    bool prepared = true;
};

class EnginePageFunctionReplies : public ::testing::TestWithParam<EngineCallCase> {};

TEST_P (EnginePageFunctionReplies, answer_at_once_with_their_text)
{
    EnginePage page (GetParam().prepared ? std::optional<double> (48000.0) : std::nullopt);
    const auto replies = page.call (GetParam().function, GetParam().params);
    ASSERT_EQ (replies.size(), 1u);
    EXPECT_EQ (replies[0], GetParam().error.empty() ? page.resolved (nullptr) : page.rejected (GetParam().error));
}

INSTANTIATE_TEST_SUITE_P (PageFunctions, EnginePageFunctionReplies, ::testing::Values (
    EngineCallCase { "__applyInstructions__", R"([])"_json, "Invalid arguments" },
    EngineCallCase { "__applyInstructions__", nlohmann::json::array ({ constantGraph, "x" }), "Invalid arguments" },
    EngineCallCase { "__applyInstructions__", nlohmann::json::array ({ constantGraph }), "" },
    EngineCallCase { "__applyInstructions__", R"(["[[2,99,98,0]]"])"_json, "Node not found" },
    EngineCallCase { "__applyInstructions__", R"(["{\"a\":1}"])"_json, "bad variant access" },
    EngineCallCase { "__applyInstructions__", R"([5])"_json, "bad variant access" },
    // A text beyond the runtime's batch limit is refused before it is parsed.
    EngineCallCase { "__applyInstructions__", nlohmann::json::array ({ "{" + std::string (elem::RuntimeLimits {}.maxBatchTextBytes, ' ') }),
                     "Runtime limit exceeded" },
    EngineCallCase { "__applyInstructions__", R"([5])"_json, "No runtime receiver!", false },
    EngineCallCase { "__saveGraphSnapshot__", R"([])"_json, "Invalid arguments" },
    EngineCallCase { "__saveGraphSnapshot__", nlohmann::json::array ({ constantGraph }), "" },
    EngineCallCase { "__clearAudioResourceCache__", R"([])"_json, "" },
    EngineCallCase { "__loadAudioResource__", R"(["a"])"_json, "Invalid arguments" },
    EngineCallCase { "__loadAudioResource__", R"(["a", "b", "c"])"_json, "Invalid arguments" },
    EngineCallCase { "__loadAudioResource__", R"([1, "b"])"_json, "Invalid arguments; must be string type!" },
    EngineCallCase { "__renderElementaryGraphToFile__", R"(["a.wav", "[]", 100])"_json, "Invalid arguments" },
    EngineCallCase { "__renderElementaryGraphToFile__", R"(["", "[]", 100, {}])"_json, "Invalid file path" },
    EngineCallCase { "__renderElementaryGraphToFile__", R"([".", "[]", 100, {}])"_json, "Invalid file path" },
    EngineCallCase { "__renderElementaryGraphToFile__", R"(["a/..", "[]", 100, {}])"_json, "Invalid file path" },
    EngineCallCase { "__renderElementaryGraphToFile__", R"(["../../escape.wav", "[]", 100, {}])"_json, "Invalid file path" },
    EngineCallCase { "__renderElementaryGraphToFile__", R"(["a/../../escape.wav", "[]", 100, {}])"_json, "Invalid file path" },
    EngineCallCase { "__renderElementaryGraphToFile__", R"(["a/../../Plug-in/../../escape.wav", "[]", 100, {}])"_json, "Invalid file path" },
    EngineCallCase { "__renderElementaryGraphToFile__", R"(["/tmp/escape.wav", "[]", 100, {}])"_json, "Invalid file path" },
    EngineCallCase { "__renderElementaryGraphToFile__", R"(["a.wav", 7, 100, {}])"_json, "Invalid arguments: Value is not a string" },
    EngineCallCase { "__renderElementaryGraphToFile__", R"(["a.wav", "[]", "100", {}])"_json, "Invalid arguments: Value is not an int64" },
    EngineCallCase { "__renderElementaryGraphToFile__", R"(["a.wav", "[]", 100, []])"_json, "Invalid arguments: This value is not an object" },
    EngineCallCase { "__renderElementaryGraphToFile__", R"(["a.wav", "[]", 100, {"s": 1}])"_json, "Invalid arguments: Value is not a string" }));

TEST (PageFunctions, collecting_without_a_runtime_gives_no_identifiers)
{
    EnginePage page (std::nullopt);
    const auto replies = page.call ("__gcElemRuntime__", nlohmann::json::array());
    EXPECT_EQ (replies.back(), page.resolved (nlohmann::json::array()));
}

TEST (PageFunctions, a_rebuild_with_a_page_gives_a_fresh_runtime_and_tells_the_page)
{
    EnginePage page;
    page.call ("__saveGraphSnapshot__", nlohmann::json::array ({ constantGraph }));
    page.call ("__applyInstructions__", nlohmann::json::array ({ constantGraph }));

    const auto rebuilt = page.call ("__rebuildElemRuntime__", nlohmann::json::array());
    EXPECT_EQ (rebuilt.back(), page.resolved (nullptr));
    EXPECT_TRUE (test::runMessageLoopUntil ([&] {
        return std::any_of (page.scripts->begin(), page.scripts->end(), [] (const std::string& script) { return script.find ("__didRebuildElemRuntime__") != std::string::npos; });
    }));

    // The page sends its graph again; until then the new runtime knows none of the old nodes.
    const auto replies = page.call ("__applyInstructions__", R"(["[[3,2,\"value\",0.25],[5]]"])"_json);
    EXPECT_EQ (replies.back(), page.rejected ("Node not found"));
}

TEST (PageFunctions, a_local_wav_is_converted_to_the_processor_rate_and_then_answered_from_the_engine)
{
    test::TemporaryFolder folder;
    const auto wav = writeFile (folder.getFile().getChildFile ("tone.wav"), sineWavBytes (folder.getFile()));
    EnginePage page;

    EXPECT_EQ (page.settle ("__loadAudioResource__", nlohmann::json::array ({ fileUrl (wav), "tone" })), test::SettlingPage::resolvesWith (audioResource (48000.0, 1.0)));
    EXPECT_TRUE (page.processor().hasAudioResource ("tone"));

    // A name already held is answered at once, whatever the location.
    const auto replies = page.call ("__loadAudioResource__", nlohmann::json::array ({ "file:///nowhere.wav", "tone" }));
    ASSERT_EQ (replies.size(), 1u);
    EXPECT_EQ (replies[0], page.resolved (audioResource (48000.0, 1.0)));

    // A rebuild leaves the engine without resources, so the same call loads again.
    page.call ("__rebuildElemRuntime__", nlohmann::json::array());
    EXPECT_FALSE (page.processor().hasAudioResource ("tone"));
    EXPECT_EQ (page.settle ("__loadAudioResource__", nlohmann::json::array ({ fileUrl (wav), "tone" })), test::SettlingPage::resolvesWith (audioResource (48000.0, 1.0)));
}

TEST (PageFunctions, a_stereo_wav_over_http_loads_and_failed_fetches_are_errors)
{
    test::TemporaryFolder folder;
    test::LocalHttpServer server;
    server.serveFile ("tone.wav", sineWavBytes (folder.getFile(), 2));
    server.serveFile ("noise.bin", "certainly not audio");
    EnginePage page (44100.0);

    EXPECT_EQ (page.settle ("__loadAudioResource__", nlohmann::json::array ({ server.url ("/files/tone.wav?version=3"), "tone" })),
               test::SettlingPage::resolvesWith (audioResource (44100.0, 1.0)));

    // An error status is a failed fetch, not a body to decode.
    EXPECT_EQ (page.settle ("__loadAudioResource__", nlohmann::json::array ({ server.url ("/files/gone.wav"), "gone" })), test::SettlingPage::rejectsWith ("Failed to fetch asset"));
    EXPECT_EQ (page.settle ("__loadAudioResource__", nlohmann::json::array ({ "http://127.0.0.1:1/tone.wav", "refused" })), test::SettlingPage::rejectsWith ("Failed to fetch asset"));

    const auto undecodable = page.settle ("__loadAudioResource__", nlohmann::json::array ({ server.url ("/files/noise.bin"), "noise" }));
    EXPECT_NE (undecodable.find (".reject("), std::string::npos) << undecodable;
    EXPECT_FALSE (page.processor().hasAudioResource ("gone"));
    EXPECT_FALSE (page.processor().hasAudioResource ("noise"));
}

TEST (PageFunctions, loads_that_cannot_complete_say_why)
{
    test::TemporaryFolder folder;
    const auto wav = writeFile (folder.getFile().getChildFile ("tone.wav"), sineWavBytes (folder.getFile()));

    EnginePage page;
    EXPECT_EQ (page.settle ("__loadAudioResource__", nlohmann::json::array ({ fileUrl (folder.getFile().getChildFile ("missing.wav")), "m" })),
               test::SettlingPage::rejectsWith ("Failed to load local asset"));
    EXPECT_EQ (page.settle ("__loadAudioResource__", nlohmann::json::array ({ fileUrl (folder.getFile()), "folder" })),
               test::SettlingPage::rejectsWith ("Failed to load local asset"));

    // A FIFO held the pool thread until a writer came and /dev/zero for ever; a path longer than
    // the system takes cost JUCE minutes to read. None of them is waited on.
    const auto fifo = folder.getFile().getChildFile ("fifo.wav");
    ASSERT_EQ (::mkfifo (fifo.getFullPathName().toRawUTF8(), 0600), 0);
    for (const auto& location : { fileUrl (fifo), std::string ("file:///dev/zero"), "file://" + std::string (300000, '/') + wav.getFullPathName().toStdString().substr (1) })
        EXPECT_EQ (page.settle ("__loadAudioResource__", nlohmann::json::array ({ location, "blocked" })), test::SettlingPage::rejectsWith ("Failed to load local asset"));

    // 21 minutes of stereo at 44.1 kHz were read whole, then held four times over: a sound beyond
    // the limit is refused from its header (a sparse file: no room taken, and nothing read).
    const auto longWav = test::writeSparseWav (folder.getFile().getChildFile ("long.wav"), (std::uint32_t { 1 } << 26) + 1);
    EXPECT_EQ (page.settle ("__loadAudioResource__", nlohmann::json::array ({ fileUrl (longWav), "long" })),
               test::SettlingPage::rejectsWith ("Audio data longer than the limit of 67108864 frames"));

    EnginePage withoutRuntime (std::nullopt);
    EXPECT_EQ (withoutRuntime.settle ("__loadAudioResource__", nlohmann::json::array ({ fileUrl (wav), "tone" })),
               test::SettlingPage::rejectsWith ("Failed to add audio resource into elementary runtime"));
}

// Each load held its samples for good, with no total: four loads of a sparse 64 MiB WAV took the
// host from 300 MB to 2.4 GB. An instance's loads and renders now share one budget.
TEST (PageFunctions, loads_and_renders_share_one_budget_that_pruning_gives_back)
{
    test::ScopedHome home;
    test::TemporaryFolder folder;
    // 384 MiB each as two channels of floats at 44.1 kHz (a sparse file: no room taken): two fit
    // the budget of 1 GiB, a third does not.
    constexpr std::uint32_t frames = 3u << 24;
    const auto sound = test::writeSparseWav (folder.getFile().getChildFile ("long.wav"), frames);
    EnginePage page (44100.0);
    // Each load decodes 384 MiB, which takes a thread sanitizer up to half a minute on a busy machine.
    constexpr std::chrono::minutes decodingLimit { 4 };
    const auto load = [&] (const std::string& name) { return page.settle ("__loadAudioResource__", nlohmann::json::array ({ fileUrl (sound), name }), decodingLimit); };
    const auto loaded = test::SettlingPage::resolvesWith (audioResource (44100.0, frames / 44100.0));
    const std::string refusal = "Audio resources over this instance's budget of 1 GiB of samples";

    EXPECT_EQ (load ("a"), loaded);
    EXPECT_EQ (load ("b"), loaded);
    EXPECT_EQ (load ("c"), test::SettlingPage::rejectsWith (refusal));

    // A render's resources are held against the same budget while it runs.
    const auto path = sound.getFullPathName().toStdString();
    EXPECT_EQ (page.settle ("__renderElementaryGraphToFile__", nlohmann::json::array ({ "renders/out.wav", "[]", 10, nlohmann::json { { "c", path } } }), decodingLimit),
               test::SettlingPage::rejectsWith ("Failed to decode audio resource: " + path + " - " + refusal));

    // Pruning drops what no node plays, and gives its share back.
    page.call ("__clearAudioResourceCache__", nlohmann::json::array());
    EXPECT_EQ (load ("c"), loaded);
    EXPECT_EQ (load ("d"), loaded);
}

// A render had no bound on its length: one call could fill the disk.
TEST (PageFunctions, a_render_longer_than_an_hour_is_refused)
{
    test::ScopedHome home;
    EnginePage page;
    EXPECT_EQ (page.settle ("__renderElementaryGraphToFile__", nlohmann::json::array ({ "renders/long.wav", constantGraph, 3600001, nlohmann::json::object() })),
               test::SettlingPage::rejectsWith ("Render duration longer than the limit of 3600000 ms (one hour)"));
    EXPECT_FALSE (home.getFile().getChildFile (".config/Revura/Plug-in/renders").exists());
}

TEST (PageFunctions, a_render_writes_a_wav_inside_the_user_files_folder)
{
    test::ScopedHome home;
    test::TemporaryFolder folder;
    const auto wav = writeFile (folder.getFile().getChildFile ("tone.wav"), sineWavBytes (folder.getFile()));
    EnginePage page;

    const auto expected = home.getFile().getChildFile (".config/Revura/Plug-in").getChildFile ("renders/out.wav");
    const auto resources = nlohmann::json { { "tone", wav.getFullPathName().toStdString() } };
    EXPECT_EQ (page.settle ("__renderElementaryGraphToFile__", nlohmann::json::array ({ "renders/../renders/out.wav", constantGraph, 250, resources })),
               test::SettlingPage::resolvesWith (expected.getFullPathName().toStdString()));

    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    const std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (expected));
    ASSERT_NE (reader, nullptr);
    EXPECT_EQ (reader->numChannels, 2u);
    EXPECT_EQ (reader->sampleRate, 44100.0);
    EXPECT_EQ (reader->lengthInSamples, 11025);

    // A resource that cannot be read fails the render with its own text.
    const auto failed = page.settle ("__renderElementaryGraphToFile__",
                                     nlohmann::json::array ({ "broken.wav", constantGraph, 250, { { "tone", folder.getFile().getChildFile ("missing.wav").getFullPathName().toStdString() } } }));
    EXPECT_NE (failed.find (".reject("), std::string::npos) << failed;
}

} // namespace
} // namespace revura
