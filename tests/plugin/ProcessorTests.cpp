/*
 * Tests the processor's behaviour outside of state: the bus layouts it accepts, playback with no
 * graph and with a restored graph, the folders it creates, and how its pump handles the shared
 * message bus. It also covers background jobs on the pool, together with the calls they post while
 * the processor is being destroyed. Further tests cover destruction off the message thread, the
 * sounds folder, the credentials signal, track properties sent to the page, and when an editor is
 * offered. Most tests build a ProcessorHarness, and several run the message loop so that posted
 * work can happen.
 */
#include "MessageLoop.h"
#include "ProcessorFixture.h"
#include "ScopedEnvironment.h"

#include "plugin/DataDirectory.h"
#include "plugin/messaging/ToastMessage.h"
#include "plugin/webview/JsCall.h"

#include <revura/folders/KnownFolders.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <optional>
#include <thread>

namespace revura
{
namespace
{
using test::ProcessorHarness;
using test::runMessageLoopFor;
using test::runMessageLoopUntil;

int queuedToasts()
{
    int count = 0;
    // Each message gets false back. The pump test relies on this count not draining the queue,
    // since it waits for the count to reach zero.
    MessageBus::getShared()->process ([&] (const std::any& message) {
        count += std::any_cast<ToastMessage> (&message) != nullptr ? 1 : 0;
        return false;
    });
    return count;
}

struct LayoutCase
{
    bool allowMonoLayout;
    juce::AudioChannelSet input;
    juce::AudioChannelSet output;
    bool supported;
};

class BusLayouts : public ::testing::TestWithParam<LayoutCase> {};

TEST_P (BusLayouts, accepts_equal_stereo_sets_and_mono_only_when_allowed)
{
    const auto& c = GetParam();
    // The second field turns on persistState, and the other options keep their defaults.
    ProcessorHarness harness ({ c.allowMonoLayout, true });
    auto layout = harness.processor->getBusesLayout();
    layout.getChannelSet (true, 0) = c.input;
    layout.getChannelSet (false, 0) = c.output;

    EXPECT_EQ (harness.processor->checkBusesLayoutSupported (layout), c.supported);
}

// Stereo in and out is accepted either way. Mono in and out is accepted only when allowed. Mixed
// sets, and 5.1 even with mono allowed, are refused.
INSTANTIATE_TEST_SUITE_P (Processor, BusLayouts, ::testing::Values (
    LayoutCase { false, juce::AudioChannelSet::stereo(), juce::AudioChannelSet::stereo(), true },
    LayoutCase { true, juce::AudioChannelSet::stereo(), juce::AudioChannelSet::stereo(), true },
    LayoutCase { false, juce::AudioChannelSet::mono(), juce::AudioChannelSet::mono(), false },
    LayoutCase { true, juce::AudioChannelSet::mono(), juce::AudioChannelSet::mono(), true },
    LayoutCase { false, juce::AudioChannelSet::mono(), juce::AudioChannelSet::stereo(), false },
    LayoutCase { true, juce::AudioChannelSet::mono(), juce::AudioChannelSet::stereo(), false },
    LayoutCase { true, juce::AudioChannelSet::stereo(), juce::AudioChannelSet::mono(), false },
    LayoutCase { true, juce::AudioChannelSet::create5point1(), juce::AudioChannelSet::create5point1(), false }));

TEST (Processor, has_one_stereo_input_and_output_bus_enabled_by_default)
{
    ProcessorHarness harness;
    auto& processor = *harness.processor;

    ASSERT_EQ (processor.getBusCount (true), 1);
    ASSERT_EQ (processor.getBusCount (false), 1);
    EXPECT_EQ (processor.getBus (true, 0)->getName(), "Input");
    EXPECT_EQ (processor.getBus (false, 0)->getName(), "Output");
    EXPECT_EQ (processor.getMainBusNumInputChannels(), 2);
    EXPECT_EQ (processor.getMainBusNumOutputChannels(), 2);
}

TEST (Processor, without_a_graph_renders_silence_and_swallows_midi)
{
    ProcessorHarness harness;
    auto& processor = *harness.processor;
    processor.prepareToPlay (48000.0, 256);

    juce::AudioBuffer<float> buffer (2, 256);
    for (int channel = 0; channel < 2; ++channel)
        juce::FloatVectorOperations::fill (buffer.getWritePointer (channel), 0.5f, 256);
    juce::MidiBuffer midi;
    // The note-on sits at sample 10 of the block. With no graph, the MIDI buffer has to come back
    // empty.
    midi.addEvent (juce::MidiMessage::noteOn (1, 60, static_cast<juce::uint8> (100)), 10);

    processor.processBlock (buffer, midi);

    // The buffer was filled with 0.5, so a magnitude of 0 means the processor cleared it.
    EXPECT_EQ (buffer.getMagnitude (0, 256), 0.0f);
    EXPECT_TRUE (midi.isEmpty());
    EXPECT_EQ (processor.getSampleRate(), 48000.0);
    EXPECT_EQ (processor.getBlockSize(), 256);
}

// Hosts restore a project and prepare on their own thread, which is not the plug-in's message
// thread under JUCE's VST3 wrapper on Linux.
TEST (Processor, plays_the_saved_graph_once_prepared_on_a_host_thread)
{
    ProcessorHarness harness;
    auto& processor = *harness.processor;
    const std::string state = R"({"appState":{},"graphState":"[[0,1,\"root\"],[3,1,\"channel\",0],[3,1,\"fadeInMs\",0],[0,2,\"const\"],)"
                              R"([3,2,\"value\",0.5],[2,1,2,0],[4,[1]],[5]]"})";
    processor.setStateInformation (state.data(), static_cast<int> (state.size()));
    // The thread is joined before processBlock, so preparation has fully finished on the other
    // thread first.
    std::thread hostThread ([&] { processor.prepareToPlay (48000.0, 256); });
    hostThread.join();

    juce::AudioBuffer<float> buffer (2, 256);
    buffer.clear();
    juce::MidiBuffer midi;
    processor.processBlock (buffer, midi);
    // The graph is expected to put 0.5 on the first channel only; sample 100 is checked on both
    // channels.
    EXPECT_EQ (buffer.getSample (0, 100), 0.5f);
    EXPECT_EQ (buffer.getSample (1, 100), 0.0f);
}

TEST (Processor, replaces_a_plain_file_named_logs_with_a_folder)
{
    const auto root = test::makeTemporaryFolder();
    const auto dataDirectory = root.getChildFile ("data");
    dataDirectory.createDirectory();
    // A plain file takes the name the logs folder needs, and constructing the processor has to
    // replace it with a folder.
    dataDirectory.getChildFile ("logs").replaceWithText ("in the way");

    {
        // The processor is built without a harness, so that its data folder is exactly the one
        // given. The scope ends before the root folder is deleted.
        IntegrationAudioProcessor processor (ProcessorHarness::makeConfiguration (dataDirectory, std::make_shared<EventBus>(), {}));
        EXPECT_TRUE (dataDirectory.getChildFile ("logs").isDirectory());
        EXPECT_EQ (processor.getDataDirectory(), dataDirectory);
    }
    root.deleteRecursively();
}

// Settings in the configuration folder; the page's storage and cache, per host program, in the
// data and cache folders, all under the product's folder name.
TEST (Processor, keeps_its_files_in_the_xdg_folders)
{
    const auto root = test::makeTemporaryFolder();
    {
        // For its lifetime, knownFolders points the known folders under root, with home at
        // root/home.
        const folders::ScopedKnownFolders knownFolders (folders::KnownFolderLocations::underRoot (root.getFullPathName().toStdString()));
        const auto home = root.getChildFile ("home");
        EXPECT_EQ (makeDataDirectory ("Dedivu Listener"), home.getChildFile (".config/Revura/Dedivu Listener"));

        ProcessorHarness harness;
        // The page folders are split by the host program's file name, which here is the test
        // program itself.
        const auto host = juce::File::getSpecialLocation (juce::File::hostApplicationPath).getFileName();
        const auto& webView = harness.processor->getWebView();
        EXPECT_EQ (webView.getUserDataFolder(), home.getChildFile (".local/share/Revura/Test/wv").getChildFile (host).getFullPathName().toStdString());
        EXPECT_EQ (webView.getCacheFolder(), home.getChildFile (".cache/Revura/Test/wv").getChildFile (host).getFullPathName().toStdString());
    }
    root.deleteRecursively();
}

TEST (Processor, creates_its_data_and_logs_folders_with_missing_parents)
{
    ProcessorHarness harness;
    EXPECT_TRUE (harness.dataDirectory.getChildFile ("logs").isDirectory());
}

TEST (Processor, pump_drains_the_shared_message_bus_without_an_editor)
{
    // Two processors are alive at once, and the posted toasts still have to be drained.
    ProcessorHarness first;
    ProcessorHarness second;
    MessageBus::getShared()->post (ToastMessage { "hello", 2 });
    MessageBus::getShared()->post (ToastMessage { "again", 0 });
    ASSERT_EQ (queuedToasts(), 2);

    EXPECT_TRUE (runMessageLoopUntil ([] { return queuedToasts() == 0; }));
}

TEST (Processor, pump_leaves_messages_it_does_not_understand)
{
    ProcessorHarness harness;
    auto bus = MessageBus::getShared();
    bus->post (std::string ("not a toast"));

    // The loop runs long enough for the pump to see the message, which must still be queued after
    // it.
    runMessageLoopFor (std::chrono::milliseconds (60));

    int left = 0;
    bus->process ([&] (const std::any&) { ++left; return true; });
    EXPECT_EQ (left, 1);
}

TEST (Processor, runs_background_jobs_on_the_pool_threads)
{
    ProcessorHarness harness;
    std::atomic<bool> done { false };
    juce::String threadName;

    // The job writes threadName before setting the atomic flag, so the read after the wait sees
    // the name.
    harness.processor->runInBackground ([&] (const std::stop_token&) {
        threadName = juce::Thread::getCurrentThread()->getThreadName();
        done = true;
    });

    ASSERT_TRUE (runMessageLoopUntil ([&] { return done.load(); }));
    EXPECT_EQ (threadName, "Pool");
}

TEST (Processor, call_posted_from_a_pool_job_just_before_destruction_does_nothing)
{
    auto harness = std::make_unique<ProcessorHarness>();
    std::atomic<bool> posted { false };
    bool ran = false;
    auto* processor = harness->processor.get();

    // The job posts a call and then signals. The harness is destroyed right after, so the posted
    // call must never run even when the loop is pumped.
    processor->runInBackground ([&, processor] (const std::stop_token&) {
        processor->callAsync ([&] { ran = true; });
        posted = true;
    });
    while (! posted)
        std::this_thread::yield();
    harness.reset();

    runMessageLoopFor (std::chrono::milliseconds (50));
    EXPECT_FALSE (ran);
}

// Jobs that post to the message thread while the plug-in is removed: the processor stops them
// before it drops its alive flag, and nothing they posted runs afterwards. Run under
// ThreadSanitizer, this also shows that posting never races with the flag's removal.
TEST (Processor, jobs_posting_during_removal_are_stopped_and_their_calls_dropped)
{
    auto harness = std::make_unique<ProcessorHarness>();
    auto* processor = harness->processor.get();
    constexpr int jobs = 4;
    std::atomic<int> started { 0 };
    std::atomic<int> stopped { 0 };
    std::atomic<bool> ran { false };

    for (int i = 0; i < jobs; ++i)
    {
        processor->runInBackground ([&, processor] (const std::stop_token& stop) {
            ++started;
            while (! stop.stop_requested())
            {
                processor->callAsync ([&ran] { ran = true; });
                std::this_thread::yield();
            }
            ++stopped;
        });
    }
    // The loop waits for min(4, CPUs) jobs, for example 2 on a two-CPU machine, so it does not
    // wait forever if the pool runs fewer jobs at once than were queued.
    while (started.load() < std::min (jobs, juce::SystemStats::getNumCpus()))
        std::this_thread::yield();

    harness.reset();
    // Destroying the harness returns only after every started job has seen its stop request and
    // left its loop.
    EXPECT_EQ (stopped.load(), started.load());

    runMessageLoopFor (std::chrono::milliseconds (50));
    EXPECT_FALSE (ran.load());
}

TEST (Processor, can_be_destroyed_off_the_message_thread_while_its_pump_runs)
{
    // Destruction is repeated ten times so that a race with the running pump is more likely to
    // show up.
    for (int i = 0; i < 10; ++i)
    {
        auto harness = std::make_unique<ProcessorHarness>();
        runMessageLoopFor (std::chrono::milliseconds (20));

        std::atomic<bool> destroyed { false };
        std::thread destroyer ([&] {
            // The processor is destroyed on another thread while this thread keeps running the
            // message loop, so destruction can finish even if it waits on the message thread.
            harness->processor.reset();
            destroyed = true;
        });
        EXPECT_TRUE (runMessageLoopUntil ([&] { return destroyed.load(); }));
        destroyer.join();
    }
}

TEST (Processor, holds_replaces_and_clears_the_sounds_folder)
{
    ProcessorHarness harness;
    auto& processor = *harness.processor;
    EXPECT_FALSE (processor.getRevuraFolderPath().has_value());

    const auto root = test::makeTemporaryFolder();
    const folders::ScopedKnownFolders knownFolders (folders::KnownFolderLocations::underRoot (root.getFullPathName().toStdString()));
    const auto documents = root.getChildFile ("home/Documents");

    // The folder set second replaces the first. A staging folder is placed at
    // Documents/RevuraStaging under the redirected home.
    processor.setRevuraFolder (plugin_services::new_revura_folder (services::RevuraEnvironment::Production, "user", "folder"));
    processor.setRevuraFolder (plugin_services::new_revura_folder (services::RevuraEnvironment::Staging, "user", "folder"));
    EXPECT_EQ (processor.getRevuraFolderPath(), documents.getChildFile ("RevuraStaging").getFullPathName().toStdString());

    processor.clearRevuraFolder();
    EXPECT_FALSE (processor.getRevuraFolderPath().has_value());
    root.deleteRecursively();
}

TEST (Processor, credentials_signal_reaches_connected_slots_until_disconnected)
{
    ProcessorHarness harness;
    std::vector<std::string> received;
    {
        // The connection lives only inside this block. Once it is destroyed, "later" reaches no
        // slot.
        auto connection = harness.processor->onAuthCredentialsChanged ([&] (std::string text) { received.push_back (text); });
        harness.processor->notifyAuthCredentialsChanged ("token");
    }
    harness.processor->notifyAuthCredentialsChanged ("later");

    EXPECT_EQ (received, (std::vector<std::string> { "token" }));
}

struct TrackCase
{
    std::string name;
    juce::Colour colour;
    std::string json;
};

class TrackProperties : public ::testing::TestWithParam<TrackCase> {};

TEST_P (TrackProperties, are_sent_to_the_page_as_colour_and_name)
{
    ProcessorHarness harness;
    juce::AudioProcessor::TrackProperties properties;
    properties.name = juce::String::fromUTF8 (GetParam().name.c_str());
    properties.colour = GetParam().colour;

    harness.processor->updateTrackProperties (properties);

    EXPECT_EQ (harness.scriptsCalling ("__receiveTrackProperties__"),
               (std::vector<std::string> { buildJsCall ("__receiveTrackProperties__", toJsTemplateLiteral (GetParam().json)) }));
}

INSTANTIATE_TEST_SUITE_P (Processor, TrackProperties, ::testing::Values (
    TrackCase { "", juce::Colour(), R"({"colour":"00000000","name":""})" },
    TrackCase { "Bass", juce::Colour (0xffff0000), R"({"colour":"FFFF0000","name":"Bass"})" },
    TrackCase { "Chœur \\ 2", juce::Colour (0x80123456), R"({"colour":"80123456","name":"Chœur \\ 2"})" }));

// Run from copies of this program whose paths name validation hosts (see CMakeLists.txt).
TEST (EditorGate, offers_an_editor_unless_the_host_is_a_validator)
{
    const auto* expectation = std::getenv ("REVURA_EXPECT_EDITOR");
    // An unset variable, or any value other than "0", means an editor is expected.
    const bool expected = expectation == nullptr || std::string (expectation) != "0";
    ProcessorHarness harness;

    EXPECT_EQ (harness.processor->hasEditor(), expected);
    std::unique_ptr<juce::AudioProcessorEditor> editor (harness.processor->createEditor());
    EXPECT_EQ (editor != nullptr, expected);
    if (editor != nullptr)
    {
        // With the default editor configuration, the editor opens at 420 by 720.
        EXPECT_EQ (editor->getWidth(), 420);
        EXPECT_EQ (editor->getHeight(), 720);
    }
}

// In a headless host there is no window to show the page in: no editor is offered, and one
// asked for anyway is refused. A named display is all it takes (nothing is opened here).
TEST (DisplayGate, no_editor_is_offered_without_a_named_display)
{
    ProcessorHarness::Options options;
    options.editorNeedsDisplay = true;
    ProcessorHarness harness (options);

    // An unset DISPLAY and an empty one both count as having no display.
    for (const auto& display : { std::optional<std::string>(), std::optional<std::string> ("") })
    {
        const test::ScopedEnvironment environment ("DISPLAY", display);
        EXPECT_FALSE (harness.processor->hasEditor());
        EXPECT_EQ (std::unique_ptr<juce::AudioProcessorEditor> (harness.processor->createEditor()), nullptr);
    }

    // The display only has to be named; any non-empty value such as ":97" is enough for an editor
    // to be offered.
    const test::ScopedEnvironment named ("DISPLAY", ":97");
    EXPECT_TRUE (harness.processor->hasEditor());
}
} // namespace
} // namespace revura
