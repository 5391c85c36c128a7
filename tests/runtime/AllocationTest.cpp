// Proves that rendering allocates, frees and locks nothing: global operator new/delete are
// replaced in this test binary and count calls made on the rendering thread while armed.

#include "AllocationHook.h"
#include "RuntimeTestSupport.h"

#include <gtest/gtest.h>

#include <cstdint>

#include <string>
#include <vector>

namespace
{

using elem::ReturnCode;
using elem::testing::applyJson;

/** Every built-in node type. */
std::vector<std::string> const everyNodeType {
    "const", "in", "sr", "time", "add", "sub", "mul", "div", "mod", "min", "max", "pow", "le", "leq", "ge",
    "geq", "eq", "and", "or", "sin", "cos", "tan", "tanh", "asinh", "ln", "log", "log2", "ceil", "floor",
    "round", "sqrt", "exp", "abs", "phasor", "sphasor", "counter", "accum", "latch", "maxhold", "once", "z",
    "pole", "env", "rand", "svf", "sample", "table", "meter", "snapshot", "scope", "metro", "fft", "capture",
    "mc.capture", "midinotein", "midinoteallocate", "midinoteunpack", "midinoteshift", "midicc", "param",
    "svfshelf", "biquad", "mm1p", "prewarp", "convolve", "blepsaw", "blepsquare", "bleptriangle", "sdelay",
    "delay", "tapOut", "tapIn", "seq", "seq2", "sparseq", "sparseq2", "mc.sample", "mc.table", "sampleseq",
    "sampleseq2", "mc.sampleseq", "mc.sampleseq2"};

/** Every node type, each fed by three signals, summed into one root. */
std::string graphWithEveryNodeType(int rootId, int idBase)
{
    // MIDI nodes read the host's MIDI through node 4, a "midinotein" leaf.
    auto const readsMidi = [](std::string const& type) {
        // These four types take node 4 (the midinotein leaf) as their only child, instead of the
        // three shared signals.
        return type == "midinoteallocate" || type == "midinoteunpack" || type == "midinoteshift" || type == "midicc";
    };

    // Ids are offset by idBase, so the two copies built in the render test (idBase 100 and 1000)
    // never share an id.
    auto const id = [&](int n) { return std::to_string(idBase + n); };
    // Entries read as [0,id,type] to make a node, [2,parent,child,outlet] to connect one, and
    // [3,id,key,value] to set a property. The shared leaves are 0 add, 1 metro, 2 const 440, 3 a
    // phasor driven by that const, and 4 midinotein.
    std::string batch = "[[0," + std::to_string(rootId) + ",\"root\"],[3," + std::to_string(rootId) + ",\"channel\",0],[0," + id(0) + ",\"add\"],[0," + id(1) +
                        ",\"metro\"],[0," + id(2) + ",\"const\"],[0," + id(3) + ",\"phasor\"],[2," + id(3) + "," + id(2) +
                        ",0],[3," + id(2) + ",\"value\",440],[3," + id(1) + ",\"interval\",1],[0," + id(4) +
                        ",\"midinotein\"],[2," +
                        std::to_string(rootId) + "," + id(0) + ",0]";
    // Per-type nodes start at id 10, clear of leaves 0 to 4. With idBase 100, "const" is 110 and
    // "in" is 111, and the roughly 84 types end below 200, far from the second copy at 1000.
    int n = 10;
    for (auto const& type : everyNodeType)
    {
        batch += ",[0," + id(n) + ",\"" + type + "\"]";
        // Leaf types and tapIn get no children. Every other type is fed metro, phasor and const in
        // that order.
        if (readsMidi(type))
            batch += ",[2," + id(n) + "," + id(4) + ",0]";
        else if (type != "const" && type != "sr" && type != "time" && type != "rand" && type != "metro" &&
                 type != "midinotein" && type != "param" && type != "tapIn")
            for (int child : {1, 3, 2})
                batch += ",[2," + id(n) + "," + id(child) + ",0]";
        // These two also get three more inputs after the usual three.
        if (type == "svfshelf" || type == "biquad") // four and six inputs
            for (int child : {3, 2, 3})
                batch += ",[2," + id(n) + "," + id(child) + ",0]";
        // "buffer" and "stereo" are the mono and two-channel resources that the render test
        // registers.
        if (type == "sample" || type == "table")
            batch += ",[3," + id(n) + ",\"path\",\"buffer\"]";
        if (type == "sample")
            batch += ",[3," + id(n) + ",\"mode\",\"loop\"]";
        if (type == "meter" || type == "snapshot" || type == "scope" || type == "fft" || type == "capture" || type == "mc.capture")
            batch += ",[3," + id(n) + ",\"name\",\"probe\"]";
        if (type == "once")
            batch += ",[3," + id(n) + ",\"arm\",true]";
        if (type == "convolve")
            batch += ",[3," + id(n) + ",\"path\",\"buffer\"]";
        if (type == "sdelay" || type == "delay")
            batch += ",[3," + id(n) + ",\"size\",100]";
        if (type == "tapIn" || type == "tapOut")
            batch += ",[3," + id(n) + ",\"name\",\"probe\"]";
        if (type == "seq" || type == "seq2")
            batch += ",[3," + id(n) + ",\"seq\",[1,2,3]]";
        if (type == "sparseq")
            batch += ",[3," + id(n) + R"(,"seq",[{"value":1,"tickTime":0},{"value":2,"tickTime":2}]],[3,)" + id(n) + R"(,"loop",[0,4]])";
        if (type == "sparseq2")
            batch += ",[3," + id(n) + R"(,"seq",[{"value":1,"time":0},{"value":2,"time":0.5}]],[3,)" + id(n) + R"(,"interpolate",1])";
        if (type == "mc.sample" || type == "mc.table")
            batch += ",[3," + id(n) + ",\"path\",\"stereo\"]";
        if (type.find("sampleseq") != std::string::npos)
            batch += ",[3," + id(n) + ",\"path\",\"stereo\"],[3," + id(n) + R"(,"seq",[{"value":1,"time":0},{"value":0,"time":0.9}]])";
        if (type == "sampleseq2") // through the spectral stretcher
            batch += ",[3," + id(n) + ",\"stretch\",1.5],[3," + id(n) + ",\"shift\",3]";
        if (type == "mc.sampleseq2") // through the delay line
            batch += ",[3," + id(n) + ",\"stretch\",1]";
        // Every node feeds the add at id(0), so the root pulls all of them.
        batch += ",[2," + id(0) + "," + id(n) + ",0]";
        ++n;
    }
    // The batch ends by activating the root and committing.
    return batch + ",[4,[" + std::to_string(rootId) + "]],[5]]";
}

/** Property changes for the nodes of graphWithEveryNodeType(idBase) that take them while they play:
    new sequences, buffers, offsets and loops. */
std::string propertyChangesWhilePlaying(int idBase)
{
    std::string batch = "[";
    auto const set = [&](int n, char const* key, char const* value) {
        // batch starts as "[", so a comma is written only before the second and later entries.
        batch += std::string(batch.size() > 1 ? "," : "") + "[3," + std::to_string(idBase + n) + ",\"" + key + "\"," + value + "]";
    };
    // This counter must step exactly as in graphWithEveryNodeType (start at 10, one step per type)
    // so the ids line up.
    int n = 10;
    for (auto const& type : everyNodeType)
    {
        if (type == "seq" || type == "seq2")
        {
            set(n, "seq", "[4,5]");
            set(n, "offset", "1");
            set(n, "hold", "true");
        }
        if (type == "sparseq")
        {
            set(n, "seq", R"([{"value":3,"tickTime":1}])");
            set(n, "follow", "true");
            set(n, "loop", "[0,2]");
            set(n, "tickInterval", "0.01");
        }
        if (type == "sparseq2" || type.find("sampleseq") != std::string::npos)
            set(n, "seq", R"([{"value":1,"time":0.1},{"value":0,"time":0.5}])");
        if (type == "sample")
            set(n, "path", R"("stereo")");
        if (type == "mc.sample")
        {
            set(n, "path", R"("buffer")");
            set(n, "playbackRate", "-0.5");
        }
        ++n;
    }
    return batch + ",[5]]";
}

TEST(RealtimeSafety, the_hook_sees_allocations_on_this_thread)
{
    allocationCount = 0;
    countingAllocations = true;
    auto* p = new std::vector<int>(10);
    delete p;
    countingAllocations = false;
    // 4 is two allocations (the vector object and its ten ints) plus two frees: release counts
    // deletes as well.
    EXPECT_EQ(allocationCount, 4);
}

TEST(RealtimeSafety, the_hook_sees_the_nothrow_and_aligned_forms_too)
{
    struct alignas(64) Wide
    {
        float lanes[16];
    };
    allocationCount = 0;
    countingAllocations = true;
    // volatile pointers keep the compiler from removing these new/delete pairs.
    int* volatile small = new (std::nothrow) int(1);
    delete small;
    // alignas(64) is above max_align_t, so this goes through aligned_alloc.
    Wide* volatile wide = new Wide;
    auto const wideAddress = reinterpret_cast<std::uintptr_t>(wide);
    delete wide;
    Wide* volatile wides = new (std::nothrow) Wide[3];
    delete[] wides;
    countingAllocations = false;
    // 6 is three allocations (nothrow int, aligned Wide, nothrow Wide array) and their three
    // frees.
    EXPECT_EQ(allocationCount, 6);
    EXPECT_EQ(wideAddress % 64, 0u);
}

TEST(RealtimeSafety, rendering_every_node_type_allocates_and_frees_nothing)
{
    // 48 kHz and 128-frame blocks.
    elem::Runtime<float> runtime(48000, 128);
    runtime.addSharedResource("buffer", std::make_shared<elem::AudioBufferResource>(std::vector<float>(1000, 0.5f)));
    std::vector<float> left(1000, 0.25f), right(1000, -0.25f);
    float const* stereo[] = {left.data(), right.data()};
    // The two-channel resource is built from channel pointers, 1000 frames each.
    runtime.addSharedResource("stereo", std::make_shared<elem::AudioBufferResource>(stereo, 2, 1000));
    ASSERT_EQ(applyJson(runtime, graphWithEveryNodeType(1, 100)), ReturnCode::Ok);

    // The renderer has 2 inputs, 2 outputs and 128 frames.
    elem::testing::BlockRenderer renderer(2, 2, 128);
    elem::BlockEventList midi;
    // The same list is replayed every block: note on at frame 5, controller 1 at 9, note off at 20
    // and a parameter event at 30.
    midi.push_back(elem::BlockEvent(5, elem::MidiEvent {0x90, 60, 100}));
    midi.push_back(elem::BlockEvent(9, elem::MidiEvent {0xB0, 1, 64}));
    midi.push_back(elem::BlockEvent(20, elem::MidiEvent {0x80, 60, 0}));
    midi.push_back(elem::BlockEvent(30, elem::ParamValueEvent {0, 0.5f}));

    auto const renderCounted = [&](int blocks) {
        allocationCount = 0;
        // Counting covers only the render calls. Graph building, property changes and event
        // draining stay outside.
        countingAllocations = true;
        for (int b = 0; b < blocks; ++b)
            renderer.render(runtime, 128, nullptr, &midi);
        countingAllocations = false;
        return allocationCount;
    };

    // 200 blocks of 128 frames is 25,600 frames, about 0.53 s at 48 kHz.
    EXPECT_EQ(renderCounted(200), 0) << "first sequence";
    // The events that the probe nodes queued are drained and discarded outside the counted span.
    runtime.processQueuedEvents([](std::string const&, elem::js::Value) {});

    ASSERT_EQ(applyJson(runtime, propertyChangesWhilePlaying(100)), ReturnCode::Ok);
    EXPECT_EQ(renderCounted(200), 0) << "after property changes while playing";

    // A new sequence is adopted and the old one handed back, both without allocating or freeing.
    ASSERT_EQ(applyJson(runtime, graphWithEveryNodeType(2, 1000)), ReturnCode::Ok);
    // Root 2, the second copy built from id 1000, is activated, and node 100, the first copy's
    // add, is given a value property.
    ASSERT_EQ(applyJson(runtime, R"([[3, 100, "value", 3], [4, [2]], [5]])"), ReturnCode::Ok);
    EXPECT_EQ(renderCounted(200), 0) << "after switching graphs";
    runtime.processQueuedEvents([](std::string const&, elem::js::Value) {});
    runtime.gc();
    // gc and reset run uncounted. The blocks rendered after them must still allocate nothing.
    runtime.reset();
    EXPECT_EQ(renderCounted(50), 0) << "after gc and reset";
}

// A page may read any outlet up to 1023 of any node: outlets past the ones a node writes read
// one shared block of silence, so 1,000 constants read at outlet 1023 (a quarter of a gigabyte
// of output blocks were each given every outlet below the one read) hold a few megabytes.
TEST(RuntimeMemory, outlets_past_a_nodes_outputs_take_no_memory)
{
    constexpr int blockSize = 64;
    elem::Runtime<float> runtime(48000, blockSize);
    // Root 1 has fadeInMs 0 and sums through add node 2.
    std::string batch = R"([[0, 1, "root"], [3, 1, "channel", 0], [3, 1, "fadeInMs", 0], [0, 2, "add"], [2, 1, 2, 0])";
    // Consts 10 to 1009 each feed the add from outlet 1023. If every outlet up to 1023 had a
    // block, that would be 1000 × 1024 × 64 floats × 4 bytes = 262,144,000 bytes.
    for (int id = 10; id < 1010; ++id)
        batch += R"(, [0, )" + std::to_string(id) + R"(, "const"], [3, )" + std::to_string(id) + R"(, "value", 1], [2, 2, )"
                 + std::to_string(id) + ", 1023]";
    batch += ", [4, [1]]]";
    auto const parsed = elem::js::parseJSON(batch);

    // The byte counters are zeroed and armed only around applying and committing the batch.
    heldBytes = peakHeldBytes = 0;
    countingAllocations = true;
    auto const code = runtime.applyInstructions(parsed);
    // The commit is applied only if the batch itself was accepted. Otherwise the batch's error is
    // kept.
    auto const committed = code == elem::ReturnCode::Ok ? runtime.applyInstructions(elem::js::parseJSON("[[5]]")) : code;
    countingAllocations = false;
    ASSERT_EQ(committed, elem::ReturnCode::Ok);
    // 16 << 20 is 16 MiB, far below the roughly 250 MB of blocks for every outlet.
    EXPECT_LT(peakHeldBytes, 16 << 20); // the nodes, their map and the sequence

    // The renderer has no inputs and one output.
    elem::testing::BlockRenderer renderer(0, 1, blockSize);
    renderer.render(runtime, blockSize);
    EXPECT_EQ(renderer.outputs[0][blockSize - 1], 0.0f) << "outlet 1023 of a constant is silent";
}

} // namespace
