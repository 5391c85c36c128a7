// Replays every reference fixture (tests/runtime/fixtures/v4, v4-rand and v3, and the folder named by
// ELEM_FIXTURES_DIR when set) against the runtime: applies each batch and checks its code,
// adds resources, renders block by block and compares outputs within the fixture's tolerance
// and events exactly.

#include "FixtureData.h"

#include "elem/Runtime.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace
{

namespace fs = std::filesystem;
using nlohmann::json;

// One fixture file. Its label becomes the test's name through the instantiation's name generator.
struct FixtureCase
{
    std::string label; // "v4_errors", "env_my_case"
    fs::path file;
};

// Lets googletest print a parameter as its file path in failure messages.
void PrintTo(FixtureCase const& fixture, std::ostream* out)
{
    *out << fixture.file.string();
}

/** Fixtures that cannot pass yet, or whose reference encodes a fault; keyed by protocol/name. */
struct KnownCase
{
    // Matched against the key built in matches_reference: the protocol prefix, then the fixture's
    // name.
    char const* key;
    // Pending and Deviation skip the fixture. WiderTolerance replays it with absTolerance in place
    // of the file's own.
    enum Kind { Pending, Deviation, WiderTolerance } kind;
    char const* reason;
    double absTolerance = 0.0; // WiderTolerance only
};

constexpr char const* notBuiltYet = "pending: node group not built yet";

// The later node groups remove their entries here as they land.
KnownCase const knownCases[] = {

    {"v4/noise_unseeded", KnownCase::Deviation,
     "deviation: the reference seeds unseeded rand from the C library's rand() at node creation (not reproducible); "
     "ours uses seed 0, as v3/noise_unseeded shows"},

    // The older runtime accumulated its fade gain frame by frame (g += step); this runtime
    // computes g0 + step * i per block, so ramps differ in the last bits (up to 3.6e-5).
    {"v3/root_fade_in", KnownCase::WiderTolerance, "older fade arithmetic inside root fades", 5e-5},
    {"v3/root_reactivate", KnownCase::WiderTolerance, "older fade arithmetic inside root fades", 5e-5},
    {"v3/roots_channel_change", KnownCase::WiderTolerance, "older fade arithmetic inside root fades", 5e-5},
    {"v3/root_switch_and_gc", KnownCase::WiderTolerance, "older fade arithmetic inside root fades", 5e-5},
    {"v3/sample_voices_44k", KnownCase::WiderTolerance, "older fade arithmetic inside root fades", 5e-5},
};

/** Frames of one fixture output where the reference encodes a fault of the official runtime (or
    the sound of another stretcher); the replay leaves them uncompared and says why. */
struct DeviatingFrames
{
    char const* key;
    // The output channel index, matched against c in the replay.
    int output;
    long firstFrame;
    long lastFrame; // inclusive
    char const* reason;
};

// A key may appear more than once, one entry per output, as v4/mc_sampleseq does for outputs 4 and
// 5.
DeviatingFrames const deviatingFrames[] = {
    // Convolution matches the reference only up to rounding (about 2e-6 on unit signals); bit
    // for bit would need its very transform.
    {"v4/r101_066", 1, 0, 0, "deviation: the convolver's first frame is exactly 0 here, the reference's a rounding residue, and the log after it makes NaN of 0"},
    {"v4/r101_105", 1, 0, 4863, "deviation: sampleseq2 at shift 3 renders through our own spectral stretcher, not the reference's"},
    {"v4/mc_sampleseq", 4, 0, 8959, "deviation: mc.sampleseq2 at stretch 1.5, shift -12 renders through our own spectral stretcher, not the reference's"},
    {"v4/mc_sampleseq", 5, 0, 8959, "deviation: mc.sampleseq2 at stretch 1.5, shift -12 renders through our own spectral stretcher, not the reference's"},
};

// Collects every entry for key and prints each one, so an uncompared range shows in the log even
// when the fixture passes.
std::vector<DeviatingFrames> deviationsFor(std::string const& key)
{
    std::vector<DeviatingFrames> found;
    for (auto const& deviation : deviatingFrames)
        if (key == deviation.key)
        {
            std::printf("[ DEVIATES ] %s output %d frames %ld..%ld: %s\n", key.c_str(), deviation.output, deviation.firstFrame,
                        deviation.lastFrame, deviation.reason);
            found.push_back(deviation);
        }
    return found;
}

// True when frame lies in an inclusive range of an entry for that output. For example, v4/r101_066
// leaves only frame 0 of output 1 uncompared.
bool isDeviating(std::vector<DeviatingFrames> const& deviations, int output, long frame)
{
    return std::any_of(deviations.begin(), deviations.end(), [&](auto const& d) {
        return d.output == output && frame >= d.firstFrame && frame <= d.lastFrame;
    });
}

// Returns the first entry for key, pointing into the static table, or null when the fixture has
// none.
KnownCase const* findKnownCase(std::string const& key)
{
    for (auto const& known : knownCases)
        if (key == known.key)
            return &known;
    return nullptr;
}

// Turns every character that is not a letter or digit into an underscore. A label such as
// v4_my-case becomes v4_my_case, a name googletest accepts.
std::string sanitized(std::string text)
{
    for (auto& c : text)
        if (! std::isalnum(static_cast<unsigned char>(c)))
            c = '_';
    return text;
}

// A missing folder is passed over without error. Only .json files are taken, sorted by path so the
// test order is stable.
void collectFolder(fs::path const& folder, std::string const& prefix, std::vector<FixtureCase>& cases)
{
    std::error_code error;
    if (! fs::is_directory(folder, error))
        return;
    std::vector<fs::path> files;
    for (auto const& entry : fs::directory_iterator(folder))
        if (entry.path().extension() == ".json")
            files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    for (auto const& file : files)
        cases.push_back({sanitized(prefix + "_" + file.stem().string()), file});
}

// The built-in folders come first, in the order v4, v4-rand, v3, then the folder named by
// ELEM_FIXTURES_DIR under the env prefix. An empty value is ignored.
std::vector<FixtureCase> allFixtures()
{
    std::vector<FixtureCase> cases;
    collectFolder(fs::path(ELEM_FIXTURE_ROOT) / "v4", "v4", cases);
    collectFolder(fs::path(ELEM_FIXTURE_ROOT) / "v4-rand", "v4rand", cases);
    collectFolder(fs::path(ELEM_FIXTURE_ROOT) / "v3", "v3", cases);
    if (char const* extra = std::getenv("ELEM_FIXTURES_DIR"); extra != nullptr && *extra != '\0')
        collectFolder(extra, "env", cases);
    return cases;
}

/** A runtime value as JSON the way the fixtures write payloads: undefined members left out,
    float arrays as arrays, every number as float32. */
json payloadToJson(elem::js::Value const& value)
{
    // Objects drop undefined members and recurse. Float arrays and plain arrays both become JSON
    // arrays.
    if (value.isObject())
    {
        auto result = json::object();
        for (auto const& [key, member] : value.getObject())
            if (! member.isUndefined())
                result[key] = payloadToJson(member);
        return result;
    }
    if (value.isArray())
    {
        auto result = json::array();
        for (auto const& item : value.getArray())
            result.push_back(payloadToJson(item));
        return result;
    }
    if (value.isFloat32Array())
    {
        auto result = json::array();
        for (float const x : value.getFloat32Array())
            result.push_back(x);
        return result;
    }
    // Narrowed to float so it compares with expected payloads, which are read the same way.
    if (value.isNumber())
        return static_cast<float>(value.getNumber());
    if (value.isString())
        return value.getString();
    if (value.isBool())
        return value.getBool();
    // Any other kind becomes null.
    return nullptr;
}

/** Expected payloads hold floats written as shortest decimals: read them back as float32. */
json normalisedPayload(json const& value)
{
    // Walks objects and arrays and narrows each number through double to float, as payloadToJson
    // does.
    if (value.is_object())
    {
        auto result = json::object();
        for (auto const& [key, member] : value.items())
            result[key] = normalisedPayload(member);
        return result;
    }
    if (value.is_array())
    {
        auto result = json::array();
        for (auto const& item : value)
            result.push_back(normalisedPayload(item));
        return result;
    }
    if (value.is_number())
        return static_cast<float>(value.get<double>());
    // The three special values spelled as strings go through sampleFrom, the reader used for
    // output samples. Any other string is kept as it is.
    if (value.is_string() && (value == "NaN" || value == "Infinity" || value == "-Infinity"))
        return elem::fixtures::sampleFrom(value);
    return value;
}

/** One block's events in a canonical order (by type and source; events of one node keep their
    order): nodes report in render order, which the fixtures do not fix. */
std::vector<json> canonicalEvents(std::vector<json> events)
{
    // The key is the dumped type, followed by the dumped source when the payload is an object that
    // has one. Events with no source sort by type alone.
    auto const key = [](json const& event) {
        auto const& payload = event["event"];
        return event["type"].dump() + (payload.is_object() && payload.contains("source") ? payload["source"].dump() : "");
    };
    // stable_sort keeps events with the same key in the order the runtime emitted them.
    std::stable_sort(events.begin(), events.end(), [&](json const& a, json const& b) { return key(a) < key(b); });
    return events;
}

// An explicit code wins. Otherwise the message, Ok when absent, is matched against the
// descriptions of codes 0 to 8, and −1 is returned if none matches.
int expectedCode(json const& result)
{
    if (result.contains("code"))
        return result["code"].get<int>();
    auto const message = result.value("message", std::string("Ok"));
    for (int code = 0; code <= 8; ++code)
        if (message == elem::ReturnCode::describe(code))
            return code;
    return -1;
}

// A NaN expectation needs NaN and an infinity needs an exact match. Otherwise the bound is abs +
// rel × |want|; for want 0.5 with the defaults that is 1e-6 + 5e-6 = 6e-6.
bool withinTolerance(float got, float want, double abs, double rel)
{
    if (std::isnan(want))
        return std::isnan(got);
    if (std::isinf(want))
        return got == want;
    return std::abs(static_cast<double>(got) - static_cast<double>(want)) <= abs + rel * std::abs(static_cast<double>(want));
}

/** Payloads compared like outputs: numbers within the tolerance (float arithmetic of analysis
    nodes such as fft differs in the last bits between libm and transform implementations). */
bool eventsMatch(json const& got, json const& want, double abs, double rel)
{
    // Recurses through arrays and objects. Objects need the same member count and every expected
    // key, so an extra or missing member fails; anything else must be equal.
    if (got.is_number() && want.is_number())
        return withinTolerance(got.get<float>(), want.get<float>(), abs, rel);
    if (got.is_array() && want.is_array())
    {
        if (got.size() != want.size())
            return false;
        for (std::size_t i = 0; i < got.size(); ++i)
            if (! eventsMatch(got[i], want[i], abs, rel))
                return false;
        return true;
    }
    if (got.is_object() && want.is_object())
    {
        if (got.size() != want.size())
            return false;
        for (auto const& [key, member] : want.items())
            if (! got.contains(key) || ! eventsMatch(got[key], member, abs, rel))
                return false;
        return true;
    }
    return got == want;
}

class FixtureReplay : public ::testing::TestWithParam<FixtureCase>
{
};

TEST_P(FixtureReplay, matches_reference)
{
    auto const file = elem::fixtures::loadJsonFile(GetParam().file.string());
    auto const protocol = elem::fixtures::protocolOf(file);
    // The prefix comes from the file's protocol, not its folder. The name falls back to the file's
    // stem.
    auto const key = std::string(protocol >= 4 ? "v4/" : "v3/") + file.value("name", GetParam().file.stem().string());

    // Left non-const because a WiderTolerance entry replaces it.
    double absTolerance = file.contains("tolerance") ? file["tolerance"].value("abs", 1e-6) : 1e-6;
    double const relTolerance = file.contains("tolerance") ? file["tolerance"].value("rel", 1e-5) : 1e-5;
    if (auto const* known = findKnownCase(key))
    {
        if (known->kind == KnownCase::WiderTolerance)
        {
            std::printf("[ WIDENED  ] %s: %s (abs %g)\n", key.c_str(), known->reason, known->absTolerance);
            absTolerance = known->absTolerance;
        }
        else
        {
            // Pending and Deviation both skip the whole fixture, printing its reason.
            GTEST_SKIP() << key << ": " << known->reason;
        }
    }

    auto const deviations = deviationsFor(key);

    auto const sampleRate = file.value("sampleRate", 48000.0);
    auto const blockSize = file.value("blockSize", 64);
    auto const numInputs = file.value("numInputChannels", 0);
    auto const numOutputs = file.value("numOutputChannels", 1);

    elem::Runtime<float> runtime(sampleRate, blockSize);
    // Resources listed by the fixture are added before any step runs.
    elem::fixtures::addInitialResources(runtime, file);

    // Each buffer holds one block and is never resized, so the pointer arrays built next stay
    // valid for the whole replay.
    std::vector<std::vector<float>> inputBuffers(static_cast<std::size_t>(numInputs), std::vector<float>(static_cast<std::size_t>(blockSize)));
    std::vector<std::vector<float>> outputBuffers(static_cast<std::size_t>(numOutputs), std::vector<float>(static_cast<std::size_t>(blockSize)));
    std::vector<float const*> inputPointers;
    std::vector<float*> outputPointers;
    for (auto& b : inputBuffers)
        inputPointers.push_back(b.data());
    for (auto& b : outputBuffers)
        outputPointers.push_back(b.data());

    int stepIndex = 0;
    for (auto const& step : file["steps"])
    {
        auto const op = step["op"].get<std::string>();
        SCOPED_TRACE(key + " step " + std::to_string(stepIndex) + " (" + op + ")");

        if (op == "apply")
        {
            // The step names its batch by index into the file's instructions.
            auto const& batch = file["instructions"][step["batch"].get<std::size_t>()];
            auto const code = runtime.applyInstructions(elem::fixtures::batchFor(batch, protocol));
            // ASSERT ends the fixture at the first wrong code, so no later step runs on a graph
            // built from a batch that was answered differently.
            ASSERT_EQ(code, expectedCode(step["result"])) << "batch " << step["batch"] << ": " << elem::ReturnCode::describe(code);
        }
        else if (op == "process")
        {
            auto const frames = step["frames"].get<int>();
            // Both maps are keyed by the frame where a block starts. Expected events must carry
            // that frame to be compared.
            std::map<long, std::vector<json>> gotEvents, wantEvents;
            for (auto const& event : step.value("events", json::array()))
                wantEvents[event["frame"].get<long>()].push_back(
                    json {{"type", event["type"]}, {"event", normalisedPayload(event["event"])}});

            int failures = 0;
            // Renders whole blocks of blockSize, reading the step's inputs and outputs at start +
            // i.
            for (int start = 0; start < frames; start += blockSize)
            {
                for (int c = 0; c < numInputs; ++c)
                    for (int i = 0; i < blockSize; ++i)
                        inputBuffers[static_cast<std::size_t>(c)][static_cast<std::size_t>(i)] =
                            elem::fixtures::sampleFrom(step["inputs"][static_cast<std::size_t>(c)][static_cast<std::size_t>(start + i)]);

                elem::BlockContext<float> ctx;
                ctx.inputData = inputPointers.data();
                ctx.numInputChannels = inputPointers.size();
                ctx.outputData = outputPointers.data();
                ctx.numOutputChannels = outputPointers.size();
                ctx.numSamples = static_cast<std::size_t>(blockSize);
                runtime.process(ctx);

                // The step's startFrame plus the offset within the step. For example, 1024 + 128
                // for the third block of a step starting at 1024 with blocks of 64.
                auto const blockFrame = step["startFrame"].get<long>() + start;
                // Events are drained after every block, so each block's events land under its own
                // frame.
                runtime.processQueuedEvents([&](std::string const& type, elem::js::Value payload) {
                    gotEvents[blockFrame].push_back(json {{"type", type}, {"event", payloadToJson(payload)}});
                });

                for (int c = 0; c < numOutputs; ++c)
                    for (int i = 0; i < blockSize; ++i)
                    {
                        auto const want = elem::fixtures::sampleFrom(step["outputs"][static_cast<std::size_t>(c)][static_cast<std::size_t>(start + i)]);
                        auto const got = outputBuffers[static_cast<std::size_t>(c)][static_cast<std::size_t>(i)];
                        // Deviating frames are skipped before the tolerance check, so they neither
                        // fail nor count.
                        if (isDeviating(deviations, c, blockFrame + i))
                            continue;
                        // Only the first eight misses are printed; the total is checked below.
                        if (! withinTolerance(got, want, absTolerance, relTolerance) && failures++ < 8)
                            ADD_FAILURE() << "output " << c << " frame " << (blockFrame + i) << ": got " << got << ", want " << want;
                    }
            }
            EXPECT_EQ(failures, 0) << "samples out of tolerance";

            for (auto const& [frame, events] : wantEvents)
            {
                // Indexing gotEvents creates an empty list for a frame without events, which then
                // fails against a non-empty expectation.
                auto const got = canonicalEvents(gotEvents[frame]);
                auto const want = canonicalEvents(events);
                EXPECT_TRUE(eventsMatch(json(got), json(want), absTolerance, relTolerance))
                    << "events of the block at frame " << frame << "\n got: " << json(got).dump().substr(0, 600)
                    << "\nwant: " << json(want).dump().substr(0, 600);
            }
            // Entries reached here were filled by the callback, so any block whose events the
            // fixture does not expect fails.
            for (auto const& [frame, events] : gotEvents)
            {
                if (wantEvents.count(frame) == 0)
                {
                    EXPECT_TRUE(events.empty()) << "unexpected events at frame " << frame << ": " << json(events).dump();
                }
            }
        }
        else if (op == "resource")
        {
            // The success flag is compared only when the fixture records a result.
            auto const added = runtime.addSharedResource(step["name"].get<std::string>(), elem::fixtures::resourceFrom(step["data"]));
            if (step.contains("result"))
            {
                EXPECT_EQ(added, step["result"]["success"].get<bool>());
            }
        }
        else if (op == "gc")
        {
            // Pruned node ids must come back in the order the fixture lists them.
            auto const pruned = runtime.gc();
            EXPECT_EQ(std::vector<elem::NodeId>(pruned.begin(), pruned.end()), step["pruned"].get<std::vector<elem::NodeId>>());
        }
        else if (op == "pruneResources")
            runtime.pruneSharedResources();
        else if (op == "setCurrentTime")
            runtime.setCurrentTime(step["samples"].get<std::int64_t>());
        else if (op == "reset")
            runtime.reset();
        else
        {
            // A step kind the runner does not know fails the fixture rather than being passed
            // over.
            FAIL() << "unknown step " << op;
        }
        ++stepIndex;
    }
}

// Each fixture becomes one test named by its label.
INSTANTIATE_TEST_SUITE_P(Fixtures, FixtureReplay, ::testing::ValuesIn(allFixtures()),
                         [](::testing::TestParamInfo<FixtureCase> const& param) { return param.param.label; });

} // namespace

// Prints the pass and fail counts after the run and returns RUN_ALL_TESTS's result as the exit
// status.
int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    auto const result = RUN_ALL_TESTS();
    auto const& unit = *::testing::UnitTest::GetInstance();
    std::printf("%d passed, %d failed\n", unit.successful_test_count(), unit.failed_test_count());
    return result;
}
