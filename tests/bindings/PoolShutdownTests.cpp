// Removing the plug-in while its pool jobs wait on a server or work through a long render: the
// processor stops them and is gone at once. Without that, the pool waits five seconds and then
// kills its thread, which aborts the host and loses the user's unsaved project.
#include "AudioFileSupport.h"
#include "LocalHttpServer.h"
#include "PageFunctionTestSupport.h"
#include "MessageLoop.h"
#include "ScopedHome.h"
#include "TemporaryFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sys/stat.h>

namespace revura
{
namespace
{
using namespace std::chrono_literals;

constexpr auto silentGraph = R"([[0,1,"root"],[3,1,"channel",0],[3,1,"fadeInMs",0],[0,2,"const"],[3,2,"value",0.5],[2,1,2,0],[4,[1]],[5]])";

/** Far below the pool's five-second wait, with room for a loaded machine. */
constexpr auto promptly = 2s;

struct PreparedPage : test::SettlingPage
{
    PreparedPage()
    {
        processor().prepareToPlay (48000.0, 512);
        openView();
    }
};

std::chrono::steady_clock::duration timeToDestroy (std::unique_ptr<PreparedPage>& page)
{
    const auto started = std::chrono::steady_clock::now();
    page.reset();
    return std::chrono::steady_clock::now() - started;
}

struct HeldRequestCase
{
    std::string function;
    std::string path;
};

class RemovalWithAHeldRequest : public ::testing::TestWithParam<HeldRequestCase>
{
protected:
    void SetUp() override
    {
        ::setenv ("no_proxy", "127.0.0.1", 1);
        ::setenv ("NO_PROXY", "127.0.0.1", 1);
    }
};

TEST_P (RemovalWithAHeldRequest, stops_the_job_and_ends_at_once)
{
    test::LocalHttpServer server;
    auto page = std::make_unique<PreparedPage>();
    const auto url = server.url (GetParam().path);
    page->call (GetParam().function, GetParam().function == "__loadAudioResource__" ? nlohmann::json::array ({ url, "take" })
                                                                                   : nlohmann::json::array ({ url, "{}" }));
    ASSERT_TRUE (server.waitForGatedRequests (1));

    EXPECT_LT (timeToDestroy (page), promptly);
}

INSTANTIATE_TEST_SUITE_P (PoolShutdown, RemovalWithAHeldRequest, ::testing::Values (
    // The server sent the first bytes of the sound, then stopped.
    HeldRequestCase { "__loadAudioResource__", "/gated/take/200000" },
    // The server accepted the connection and never answered.
    HeldRequestCase { "__loadAudioResource__", "/silent" },
    HeldRequestCase { "__proxyPostRequest__", "/silent" }));

// A load of a FIFO or of /dev/zero left its pool thread in a read that never ended: removing the
// plug-in waited for it, then JUCE killed the thread and the host aborted. Such files are now
// refused before anything is read, so each load has answered before the removal.
TEST (PoolShutdown, removal_after_loads_of_a_fifo_and_a_device_finds_no_job_held)
{
    test::TemporaryFolder folder;
    const auto fifo = folder.getFile().getChildFile ("fifo.wav");
    ASSERT_EQ (::mkfifo (fifo.getFullPathName().toRawUTF8(), 0600), 0);
    auto page = std::make_unique<PreparedPage>();

    for (const auto& location : { juce::URL (fifo).toString (false).toStdString(), std::string ("file:///dev/zero") })
        EXPECT_EQ (page->settle ("__loadAudioResource__", nlohmann::json::array ({ location, "held" })), test::SettlingPage::rejectsWith ("Failed to load local asset"));
    page->call ("__loadAudioResource__", nlohmann::json::array ({ "file:///dev/zero", "pending" }));
    page.reset();
}

TEST (PoolShutdown, removal_during_a_long_render_stops_it_and_leaves_no_file)
{
    test::ScopedHome home;
    auto page = std::make_unique<PreparedPage>();
    const auto renders = home.getFile().getChildFile (".config/Revura/Plug-in/renders");
    const auto framesWritten = [&renders] {
        const auto files = renders.findChildFiles (juce::File::findFiles, false, "*");
        return std::any_of (files.begin(), files.end(), [] (const juce::File& file) { return file.getSize() > 0; });
    };

    // An hour of sound, the longest render, takes far longer than the pool would wait.
    page->call ("__renderElementaryGraphToFile__", nlohmann::json::array ({ "renders/hour.wav", silentGraph, 3600000, nlohmann::json::object() }));
    ASSERT_TRUE (test::runMessageLoopUntil (framesWritten));

    EXPECT_LT (timeToDestroy (page), promptly);
    EXPECT_EQ (renders.getNumberOfChildFiles (juce::File::findFilesAndDirectories, "*"), 0) << "the partial render was left behind";
}

/** What this process has read from files so far, as the kernel counts it. */
std::uint64_t bytesReadSoFar()
{
    std::ifstream io ("/proc/self/io");
    std::string key;
    std::uint64_t value = 0;
    while (io >> key >> value)
        if (key == "rchar:")
            return value;
    return 0;
}

// A load of a file of gigabytes sat inside a reader that scanned it for a frame without looking
// at the stop request: removing the plug-in then waited five seconds, JUCE killed the pool
// thread and the host aborted. Every read of a load now sees the stop request.
TEST (PoolShutdown, removal_while_a_reader_scans_a_file_of_gigabytes_stops_it_and_ends_at_once)
{
    test::TemporaryFolder folder;
    // A short FLAC stream's header and then 2 GB of zeros (sparse: no room taken), through
    // which the FLAC reader looks for the first frame.
    const auto file = test::writeSparseFile (folder.getFile().getChildFile ("scan.flac"), test::flacHeader (1'000'000), 2'000'000'000);
    auto page = std::make_unique<PreparedPage>();

    const auto before = bytesReadSoFar();
    page->call ("__loadAudioResource__", nlohmann::json::array ({ juce::URL (file).toString (false).toStdString(), "scan" }));
    ASSERT_TRUE (test::runMessageLoopUntil ([before] { return bytesReadSoFar() > before + (64u << 20); }));

    EXPECT_LT (timeToDestroy (page), promptly);
}
} // namespace
} // namespace revura
