#include "RuntimeTestSupport.h"

#include "elem/FrameBudget.h"
#include "elem/SampleStretcher.h"

#include <gtest/gtest.h>

#include <functional>
#include <new>
#include <set>
#include <string>
#include <vector>

namespace
{

using elem::NodeId;
using elem::ReturnCode;
using elem::Runtime;
using elem::testing::applyJson;

TEST(ReturnCodeText, describes_every_code)
{
    EXPECT_STREQ(ReturnCode::describe(0), "Ok");
    EXPECT_STREQ(ReturnCode::describe(1), "Node type not recognized");
    EXPECT_STREQ(ReturnCode::describe(2), "Node not found");
    EXPECT_STREQ(ReturnCode::describe(3), "Attempting to create a node that already exists");
    EXPECT_STREQ(ReturnCode::describe(4), "Attempting to create a node type that already exists");
    EXPECT_STREQ(ReturnCode::describe(5), "Invalid value type for the given node property");
    EXPECT_STREQ(ReturnCode::describe(6), "Invalid value for the given node property");
    EXPECT_STREQ(ReturnCode::describe(7), "Invariant violation");
    EXPECT_STREQ(ReturnCode::describe(8), "Invalid instruction format");
    EXPECT_STREQ(ReturnCode::describe(9), "Runtime limit exceeded");
    EXPECT_STREQ(ReturnCode::describe(10), "Return code not recognized");
    EXPECT_STREQ(ReturnCode::describe(-1), "Return code not recognized");
}

TEST(RegisterNodeType, keeps_the_first_registration)
{
    Runtime<float> runtime(48000, 64);
    EXPECT_EQ(runtime.registerNodeType("const", nullptr), ReturnCode::NodeTypeAlreadyExists);
    EXPECT_EQ(applyJson(runtime, R"([[0, 1, "const"], [3, 1, "value", 2]])"), ReturnCode::Ok);
}

struct BatchCase
{
    char const* batch;
    int code;
};

class BatchResult : public ::testing::TestWithParam<BatchCase>
{
};

// Each batch runs on a runtime that already holds const 1 and root 2.
TEST_P(BatchResult, answers_with_the_right_code)
{
    Runtime<float> runtime(48000, 64);
    ASSERT_EQ(applyJson(runtime, R"([[0, 1, "const"], [0, 2, "root"]])"), ReturnCode::Ok);
    EXPECT_EQ(applyJson(runtime, GetParam().batch), GetParam().code) << GetParam().batch;
}

INSTANTIATE_TEST_SUITE_P(
    Shapes, BatchResult,
    ::testing::Values(
        // Instructions shorter than their opcode needs, or of the wrong shape.
        BatchCase {"[[]]", 8}, BatchCase {"[5]", 8}, BatchCase {"[{}]", 8}, BatchCase {R"([["0", 3, "const"]])", 8},
        BatchCase {"[[0]]", 8}, BatchCase {"[[0, 3]]", 8}, BatchCase {R"([[0, "3", "const"]])", 8},
        BatchCase {"[[0, 3, 5]]", 8}, BatchCase {"[[2]]", 8}, BatchCase {"[[2, 2]]", 8},
        BatchCase {R"([[2, 2, 1, "x"]])", 8}, BatchCase {"[[2, 2, 1, -1]]", 8}, BatchCase {"[[2, 2, 1, 1e9]]", 8},
        BatchCase {"[[3]]", 8}, BatchCase {"[[3, 1]]", 8}, BatchCase {R"([[3, 1, "value"]])", 8},
        BatchCase {"[[3, 1, 7, 1]]", 8}, BatchCase {"[[4]]", 8}, BatchCase {R"([[4, ["x"]]])", 8},
        BatchCase {"[[0, 1e10, \"const\"]]", 8}, BatchCase {"[[0, -3e9, \"const\"]]", 8},
        // Opcodes beyond any integer: unknown when finite, malformed when not.
        BatchCase {"[[1e10]]", 0}, BatchCase {"[[-1e10, 1]]", 0}, BatchCase {"[[4294967296.5]]", 0},
        BatchCase {"[[1e400]]", 8}, BatchCase {"[[-1e400, 1, 2]]", 8},
        // Codes of the graph itself.
        BatchCase {R"([[0, 3, "nosuch"]])", 1}, BatchCase {R"([[0, 1, "const"]])", 3},
        BatchCase {"[[2, 99, 1, 0]]", 2}, BatchCase {"[[2, 2, 99]]", 2}, BatchCase {R"([[3, 99, "value", 1]])", 2},
        BatchCase {"[[4, [99]]]", 2}, BatchCase {R"([[3, 1, "value", "abc"]])", 5},
        BatchCase {R"([[3, 2, "channel", "0"]])", 5}, BatchCase {R"([[3, 2, "active", 1]])", 5},
        BatchCase {R"([[3, 2, "fadeInMs", null]])", 5},
        // A non-array activate list is a wrong kind, not a crash.
        BatchCase {"[[4, 2]]", 5}, BatchCase {R"([[4, {"a": 1}]])", 5},
        // Accepted: older appends without an outlet, ignored and unknown opcodes, extra arguments.
        BatchCase {"[[2, 2, 1]]", 0}, BatchCase {"[[2, 2, 1, 0]]", 0}, BatchCase {"[[1, 1]]", 0}, BatchCase {"[[1]]", 0},
        BatchCase {"[[7, 1, 2, 3], [5, \"extra\"]]", 0}, BatchCase {"[[4, [1]]]", 0}, BatchCase {"[]", 0},
        BatchCase {R"([[3, 1, "anything", {"a": [1]}]])", 0}, BatchCase {"[[0, 3.7, \"const\"], [3, 3, \"value\", 1]]", 0}));

TEST(ApplyInstructions, stops_at_the_first_failure_and_keeps_what_came_before)
{
    Runtime<float> runtime(48000, 64);
    EXPECT_EQ(applyJson(runtime, R"([[0, 50, "const"], [0, 51, "nosuch"], [0, 52, "const"]])"), ReturnCode::UnknownNodeType);
    EXPECT_EQ(applyJson(runtime, R"([[3, 50, "value", 1]])"), ReturnCode::Ok);
    EXPECT_EQ(applyJson(runtime, R"([[3, 52, "value", 1]])"), ReturnCode::NodeNotFound);
}

TEST(RuntimeLimits, a_batch_beyond_a_limit_is_refused_whole_before_anything_is_applied)
{
    struct Case
    {
        char const* name;
        elem::RuntimeLimits limits;
        char const* batch;
    };
    elem::RuntimeLimits const roomy {.maxBatchInstructions = 100, .maxNodes = 100, .maxEdges = 100, .maxDelayLineFrames = 100};
    auto with = [&](auto change) { auto limits = roomy; change(limits); return limits; };
    std::vector<Case> const cases {
        {"instructions", with([](auto& l) { l.maxBatchInstructions = 3; }), R"([[0, 10, "const"], [5], [5], [5]])"},
        {"nodes", with([](auto& l) { l.maxNodes = 3; }), R"([[0, 10, "const"], [0, 11, "const"]])"},
        {"edges", with([](auto& l) { l.maxEdges = 1; }), R"([[0, 10, "const"], [2, 2, 10], [2, 2, 10]])"},
    };
    for (auto const& c : cases)
    {
        Runtime<float> runtime(48000, 64, c.limits);
        ASSERT_EQ(applyJson(runtime, R"([[0, 1, "const"], [0, 2, "root"]])"), ReturnCode::Ok) << c.name;
        EXPECT_EQ(applyJson(runtime, c.batch), ReturnCode::LimitExceeded) << c.name;
        EXPECT_EQ(applyJson(runtime, R"([[3, 10, "value", 1]])"), ReturnCode::NodeNotFound) << c.name;
        EXPECT_EQ(applyJson(runtime, R"([[0, 10, "const"]])"), ReturnCode::Ok) << c.name;
    }
}

/** Instructions for the limit cases: built as values, as text of this size would be slow to write. */
elem::js::Value instruction(std::initializer_list<elem::js::Value> fields)
{
    return elem::js::Array(fields);
}

elem::js::Array creates(int first, std::size_t count, char const* type)
{
    elem::js::Array batch;
    for (std::size_t i = 0; i < count; ++i)
        batch.push_back(instruction({0, first + static_cast<int>(i), type}));
    return batch;
}

// Each default limit, from an empty runtime: a batch that reaches it is accepted, one that goes
// one past it is refused with 9 and leaves nothing behind.
TEST(RuntimeLimits, defaults_accept_a_batch_at_each_limit_and_refuse_one_past_it)
{
    elem::RuntimeLimits const limits;
    struct Case
    {
        char const* name;
        std::size_t limit;
        std::function<elem::js::Array(std::size_t)> batchOf; // a batch that takes `amount` of the limit
        bool refusedWhole = true; // false for the property that asks for memory: it alone is refused
        bool readsImpulseResponse = false; // the batch's path names a buffer of `amount` frames
    };
    std::vector<Case> const cases {
        {"instructions", limits.maxBatchInstructions,
         [](std::size_t amount) { return elem::js::Array(amount, instruction({7})); }},
        {"nodes", limits.maxNodes, [](std::size_t amount) { return creates(1, amount, "const"); }},
        {"roots", limits.maxRoots, [](std::size_t amount) { return creates(1, amount, "root"); }},
        {"edges", limits.maxEdges,
         [](std::size_t amount) {
             auto batch = creates(1, 2, "add");
             batch.insert(batch.end(), amount, instruction({2, 1, 2, 0}));
             return batch;
         }},
        {"delay frames", limits.maxDelayLineFrames,
         [](std::size_t amount) {
             return elem::js::Array {instruction({0, 1, "delay"}), instruction({3, 1, "size", static_cast<double>(amount)})};
         },
         false},
        {"sdelay frames", limits.maxDelayLineFrames, // the line holds one frame more than its size
         [](std::size_t amount) {
             return elem::js::Array {instruction({0, 1, "sdelay"}), instruction({3, 1, "size", static_cast<double>(amount - 1)})};
         },
         false},
        {"convolution frames", limits.maxConvolutionFrames,
         [](std::size_t amount) {
             return elem::js::Array {instruction({0, 1, "convolve"}), instruction({3, 1, "path", "ir" + std::to_string(amount)})};
         },
         false, true},
    };
    for (auto const& c : cases)
        for (auto const amount : {c.limit, c.limit + 1})
        {
            SCOPED_TRACE(std::string(c.name) + " " + std::to_string(amount));
            Runtime<float> runtime(48000, 64);
            if (c.readsImpulseResponse)
                runtime.addSharedResource("ir" + std::to_string(amount),
                                          std::make_shared<elem::AudioBufferResource>(std::vector<float>(amount, 0.0f), 1));
            auto const code = runtime.applyInstructions(c.batchOf(amount));
            EXPECT_EQ(code, amount == c.limit ? ReturnCode::Ok : ReturnCode::LimitExceeded);
            if (code == ReturnCode::LimitExceeded && c.refusedWhole)
            {
                EXPECT_EQ(applyJson(runtime, R"([[3, 1, "value", 1]])"), ReturnCode::NodeNotFound) << "nothing applied";
            }
        }

    // Batch text is measured before it is parsed.
    Runtime<float> runtime(48000, 64);
    EXPECT_EQ(runtime.checkBatchTextSize(limits.maxBatchTextBytes), ReturnCode::Ok);
    EXPECT_EQ(runtime.checkBatchTextSize(limits.maxBatchTextBytes + 1), ReturnCode::LimitExceeded);
}

TEST(RuntimeLimits, collected_nodes_give_back_their_nodes_roots_and_edges)
{
    // Root 9 and const 10 are appended (10 also to the playing root 1) but never committed: gc
    // collects both and drops the edge that the kept root still had to 10.
    Runtime<float> runtime(48000, 8, elem::RuntimeLimits {.maxNodes = 4, .maxRoots = 2, .maxEdges = 3});
    ASSERT_EQ(applyJson(runtime, R"([[0, 1, "root"], [3, 1, "channel", 0], [3, 1, "fadeInMs", 0], [0, 2, "const"], [3, 2, "value", 3],
        [2, 1, 2, 0], [4, [1]], [5]])"), ReturnCode::Ok);
    elem::testing::BlockRenderer renderer(0, 1, 8);
    renderer.render(runtime, 8);
    ASSERT_EQ(applyJson(runtime, R"([[0, 9, "root"], [0, 10, "const"], [2, 1, 10, 0], [2, 9, 10, 0]])"), ReturnCode::Ok);
    EXPECT_EQ(applyJson(runtime, R"([[0, 11, "const"]])"), ReturnCode::LimitExceeded) << "five nodes";
    EXPECT_EQ(applyJson(runtime, R"([[2, 1, 2, 0]])"), ReturnCode::LimitExceeded) << "four edges";

    EXPECT_EQ(runtime.gc(), (std::set<NodeId> {9, 10}));
    EXPECT_EQ(applyJson(runtime, R"([[0, 9, "root"]])"), ReturnCode::Ok);
    EXPECT_EQ(applyJson(runtime, R"([[0, 11, "root"]])"), ReturnCode::LimitExceeded) << "three roots";
    EXPECT_EQ(applyJson(runtime, R"([[2, 9, 2, 0], [2, 9, 2, 0]])"), ReturnCode::Ok);
    EXPECT_EQ(applyJson(runtime, R"([[2, 9, 2, 0]])"), ReturnCode::LimitExceeded) << "four edges";

    // The kept root renders only its committed child again.
    ASSERT_EQ(applyJson(runtime, R"([[5]])"), ReturnCode::Ok);
    renderer.render(runtime, 8);
    EXPECT_EQ(renderer.outputs[0][7], 3.0f);
}

TEST(RuntimeLimits, a_collected_subgraph_that_no_kept_node_leads_to_gives_back_its_edges)
{
    // Add 9 reads const 10 twice, neither committed nor read by a kept node: gc takes both
    // without visiting the kept nodes, and their edges with them.
    Runtime<float> runtime(48000, 8, elem::RuntimeLimits {.maxNodes = 4, .maxRoots = 1, .maxEdges = 3});
    ASSERT_EQ(applyJson(runtime, R"([[0, 1, "root"], [3, 1, "channel", 0], [3, 1, "fadeInMs", 0], [0, 2, "const"], [3, 2, "value", 3],
        [2, 1, 2, 0], [4, [1]], [5]])"), ReturnCode::Ok);
    ASSERT_EQ(applyJson(runtime, R"([[0, 9, "add"], [0, 10, "const"], [2, 9, 10, 0], [2, 9, 10, 0]])"), ReturnCode::Ok);
    EXPECT_EQ(applyJson(runtime, R"([[2, 1, 2, 0]])"), ReturnCode::LimitExceeded) << "four edges";

    EXPECT_EQ(runtime.gc(), (std::set<NodeId> {9, 10}));
    EXPECT_EQ(applyJson(runtime, R"([[2, 1, 2, 0], [2, 1, 2, 0]])"), ReturnCode::Ok);
    EXPECT_EQ(applyJson(runtime, R"([[2, 1, 2, 0]])"), ReturnCode::LimitExceeded) << "four edges";
    EXPECT_EQ(applyJson(runtime, R"([[0, 9, "add"], [0, 10, "const"]])"), ReturnCode::Ok);
}

TEST(RuntimeLimits, delay_lines_share_one_budget_and_give_it_back_when_freed)
{
    Runtime<float> runtime(48000, 64, elem::RuntimeLimits {.maxDelayLineFrames = 1000});
    ASSERT_EQ(applyJson(runtime, R"([[0, 1, "delay"], [0, 2, "sdelay"], [0, 3, "delay"]])"), ReturnCode::Ok);
    EXPECT_EQ(applyJson(runtime, R"([[3, 1, "size", 600]])"), ReturnCode::Ok);
    EXPECT_EQ(applyJson(runtime, R"([[3, 2, "size", 400]])"), ReturnCode::LimitExceeded); // 401 frames with its own
    EXPECT_EQ(applyJson(runtime, R"([[3, 2, "size", 399]])"), ReturnCode::Ok);
    EXPECT_EQ(applyJson(runtime, R"([[3, 3, "size", 1]])"), ReturnCode::LimitExceeded);
    EXPECT_EQ(applyJson(runtime, R"([[3, 3, "size", 0]])"), ReturnCode::Ok); // a line of size 0 holds no frame

    // Unused nodes are collected and their lines freed, which makes room again.
    runtime.gc();
    EXPECT_EQ(applyJson(runtime, R"([[0, 4, "delay"], [3, 4, "size", 999]])"), ReturnCode::Ok);
}

TEST(RuntimeLimits, convolvers_share_one_budget_and_give_it_back_when_freed)
{
    Runtime<float> runtime(48000, 64, elem::RuntimeLimits {.maxConvolutionFrames = 1000});
    ASSERT_TRUE(runtime.addSharedResource("600", std::make_shared<elem::AudioBufferResource>(std::vector<float>(600, 0.5f))));
    ASSERT_TRUE(runtime.addSharedResource("400", std::make_shared<elem::AudioBufferResource>(std::vector<float>(400, 0.5f))));
    ASSERT_TRUE(runtime.addSharedResource("401", std::make_shared<elem::AudioBufferResource>(std::vector<float>(401, 0.5f))));
    ASSERT_EQ(applyJson(runtime, R"([[0, 1, "convolve"], [0, 2, "convolve"], [3, 1, "path", "600"]])"), ReturnCode::Ok);
    EXPECT_EQ(applyJson(runtime, R"([[3, 2, "path", "401"]])"), ReturnCode::LimitExceeded);
    EXPECT_EQ(applyJson(runtime, R"([[3, 2, "path", "400"]])"), ReturnCode::Ok);

    runtime.gc();
    EXPECT_EQ(applyJson(runtime, R"([[0, 3, "convolve"], [3, 3, "path", "600"], [0, 4, "convolve"], [3, 4, "path", "400"]])"), ReturnCode::Ok);
}

// The frames are owned from the moment they are reserved: what fails before the object they are
// for holds them (allocating it) or while it takes them (allocating its memory) gives them back,
// and a reservation moved on gives them back once.
TEST(RuntimeLimits, a_reservation_gives_its_frames_back_once_however_the_object_for_it_ends)
{
    struct Holder
    {
        Holder(elem::FrameReservation framesHeld, bool allocatingFails) : reservation(std::move(framesHeld))
        {
            if (allocatingFails)
                throw std::bad_alloc();
        }
        elem::FrameReservation reservation;
    };
    elem::FrameBudget budget;
    budget.setLimit(100);

    EXPECT_THROW(
        {
            auto reservation = budget.reserve(100);
            ASSERT_TRUE(reservation.has_value());
            throw std::bad_alloc(); // allocating the object fails before it takes the frames
        },
        std::bad_alloc);
    EXPECT_EQ(budget.used(), 0u);
    EXPECT_THROW(Holder(*budget.reserve(100), true), std::bad_alloc);
    EXPECT_EQ(budget.used(), 0u);

    {
        auto reservation = budget.reserve(60);
        ASSERT_TRUE(reservation.has_value());
        Holder holder(std::move(*reservation), false);
        EXPECT_EQ(budget.used(), 60u);
        EXPECT_FALSE(budget.reserve(41).has_value());
    }
    EXPECT_EQ(budget.used(), 0u) << "given back once, by the holder";
    EXPECT_TRUE(budget.reserve(100).has_value());
    EXPECT_EQ(budget.used(), 0u) << "an unused reservation goes at once";
}

// Output blocks, delay lines, impulse responses and stretchers all take their bytes from one
// budget: each asks for its bytes before it takes them, and is refused with 9 one byte short.
TEST(RuntimeLimits, node_memory_of_every_kind_fits_the_memory_budget_exactly)
{
    constexpr int blockSize = 64;
    struct Case
    {
        char const* name;
        std::size_t bytes;
        char const* batch;
    };
    std::vector<Case> const cases {
        // Root, add and three consts: five blocks (the const read at outlet 7 still has one).
        {"output blocks", 5 * blockSize * sizeof(float),
         R"([[0, 1, "root"], [0, 2, "add"], [2, 1, 2, 0], [0, 3, "const"], [0, 4, "const"], [0, 5, "const"],
             [2, 2, 3, 0], [2, 2, 4, 0], [2, 2, 5, 7], [4, [1]], [5]])"},
        {"delay line", 1000 * sizeof(float), R"([[0, 1, "delay"], [3, 1, "size", 1000]])"},
        {"impulse response", 1000 * 26, R"([[0, 1, "convolve"], [3, 1, "path", "mono"]])"},
        {"stretcher", elem::SampleStretcher::bytesFor(2, 48000, blockSize), R"([[0, 1, "mc.sampleseq2"], [3, 1, "path", "stereo"]])"},
    };
    std::vector<float> samples(1000, 0.25f);
    float const* channels[] = {samples.data(), samples.data()};
    for (auto const& c : cases)
        for (auto const limit : {c.bytes, c.bytes - 1})
        {
            SCOPED_TRACE(std::string(c.name) + " " + std::to_string(limit));
            Runtime<float> runtime(48000, blockSize, elem::RuntimeLimits {.maxMemoryBytes = limit});
            runtime.addSharedResource("mono", std::make_shared<elem::AudioBufferResource>(channels, 1, samples.size()));
            runtime.addSharedResource("stereo", std::make_shared<elem::AudioBufferResource>(channels, 2, samples.size()));
            EXPECT_EQ(applyJson(runtime, c.batch), limit == c.bytes ? ReturnCode::Ok : ReturnCode::LimitExceeded);
        }
}

TEST(ApplyInstructions, non_array_batch_is_malformed)
{
    Runtime<float> runtime(48000, 64);
    EXPECT_EQ(runtime.applyInstructions(elem::js::parseJSON("{}")), ReturnCode::InvalidInstructionFormat);
    EXPECT_EQ(runtime.applyInstructions(elem::js::Value()), ReturnCode::InvalidInstructionFormat);
}

TEST(Commit, refuses_a_cycle_instead_of_recursing)
{
    for (auto const* batch : {R"([[0, 1, "root"], [0, 2, "add"], [2, 1, 2], [2, 2, 2], [4, [1]], [5]])",
                              R"([[0, 1, "root"], [0, 2, "add"], [0, 3, "mul"], [2, 1, 2], [2, 2, 3], [2, 3, 2], [4, [1]], [5]])"})
    {
        Runtime<float> runtime(48000, 64);
        EXPECT_EQ(applyJson(runtime, batch), ReturnCode::InvariantViolation) << batch;
    }
}

TEST(Commit, renders_a_chain_far_deeper_than_any_stack)
{
    constexpr int depth = 100000;
    std::string batch = R"([[0, 0, "root"], [3, 0, "channel", 0], [0, 1, "const"], [3, 1, "value", 1])";
    for (int id = 2; id <= depth; ++id)
        batch += ",[0," + std::to_string(id) + ",\"add\"],[2," + std::to_string(id) + "," + std::to_string(id - 1) + ",0]";
    batch += ",[2, 0, " + std::to_string(depth) + ", 0], [3, 0, \"fadeInMs\", 0], [4, [0]], [5]]";

    // A chain this long is beyond a default runtime's limits; the stack, not the budget, is under
    // test here, so this runtime is given room for it.
    Runtime<float> withDefaults(48000, 64);
    EXPECT_EQ(applyJson(withDefaults, batch), ReturnCode::LimitExceeded);
    Runtime<float> runtime(48000, 64, elem::RuntimeLimits {.maxBatchInstructions = 2 * depth + 8, .maxNodes = depth + 1, .maxEdges = depth,
                                                                         .maxWorkPerFrame = 8 * depth});
    ASSERT_EQ(applyJson(runtime, batch), ReturnCode::Ok);

    elem::testing::BlockRenderer renderer(0, 1, 64);
    renderer.render(runtime, 64);
    renderer.render(runtime, 64);
    EXPECT_EQ(renderer.outputs[0][10], 1.0f);
}

} // namespace
