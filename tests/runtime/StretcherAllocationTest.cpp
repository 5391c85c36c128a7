// Proves that the time-stretching sample sequences (and a stretcher reset between blocks)
// allocate nothing while rendering, down to the C library: their transforms run in FFTW, which
// allocates with malloc, and the operator new hook of AllocationTest cannot see that, so this
// binary counts the C allocator itself. The long convolution's transforms are checked here too.

#include "CAllocatorHook.h"
#include "RuntimeTestSupport.h"
#include "elem/SampleStretcher.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

namespace
{

TEST(StretcherRealtimeSafety, the_hook_sees_c_allocations_on_this_thread)
{
    calls = 0;
    counting = true;
    // The compiler takes malloc and free for calls that touch none of our variables and would
    // move the arming across them; the fences keep the order as written.
    std::atomic_signal_fence(std::memory_order_seq_cst);
    void* volatile p = malloc(16);
    free(p);
    std::atomic_signal_fence(std::memory_order_seq_cst);
    counting = false;
    EXPECT_EQ(calls, 2);
}

TEST(StretcherRealtimeSafety, stretched_sample_sequences_render_without_any_allocation)
{
    elem::Runtime<float> runtime(48000, 128);
    std::vector<float> left(48000), right(48000);
    for (std::size_t i = 0; i < left.size(); ++i)
        left[i] = right[i] = static_cast<float>((i % 100) / 100.0);
    float const* channels[] = {left.data(), right.data()};
    runtime.addSharedResource("stereo", std::make_shared<elem::AudioBufferResource>(channels, 2, left.size()));

    std::string const seq = R"([{"value":1,"time":0},{"value":0,"time":0.5},{"value":1,"time":0.6}])";
    ASSERT_EQ(elem::testing::applyJson(runtime, R"([[0,1,"root"],[3,1,"channel",0],[0,2,"add"],[2,1,2,0],)"
                                                R"([0,10,"div"],[0,11,"time"],[0,12,"sr"],[2,10,11,0],[2,10,12,0],)"
                                                R"([0,20,"sampleseq2"],[3,20,"path","stereo"],[3,20,"seq",)" + seq + R"(],)"
                                                R"([3,20,"stretch",1.5],[3,20,"shift",3],[2,20,10,0],[2,2,20,0],)"
                                                R"([0,21,"mc.sampleseq2"],[3,21,"path","stereo"],[3,21,"seq",)" + seq + R"(],)"
                                                R"([3,21,"stretch",0.5],[3,21,"shift",-5],[2,21,10,0],[2,2,21,0],[2,2,21,1],)"
                                                R"([0,22,"mc.sampleseq2"],[3,22,"path","stereo"],[3,22,"seq",)" + seq + R"(],)"
                                                R"([2,22,10,0],[2,2,22,0],[4,[1]],[5]])"),
              elem::ReturnCode::Ok);

    elem::testing::BlockRenderer renderer(0, 1, 128);
    calls = 0;
    counting = true;
    for (int block = 0; block < 1000; ++block)
        renderer.render(runtime, 128);
    counting = false;
    EXPECT_EQ(calls, 0);
}

TEST(StretcherRealtimeSafety, a_stretcher_reset_between_blocks_allocates_nothing)
{
    struct Case
    {
        double stretch;
        double shift;
    };
    for (auto const& c : {Case {0.8, 3.0}, Case {1.5, 0.0}, Case {4.0, -12.0}})
    {
        elem::SampleStretcher stretcher(2, 48000.0, 256, c.stretch, c.shift);
        std::vector<float> left(256), right(256);
        float* outputs[] = {left.data(), right.data()};
        calls = 0;
        counting = true;
        for (int block = 0; block < 400; ++block)
        {
            auto const frames = stretcher.sourceFramesFor(256);
            for (std::size_t i = 0; i < frames; ++i)
                stretcher.input()[0][i] = stretcher.input()[1][i] = static_cast<float>((i % 50) / 50.0);
            stretcher.process(frames, outputs, 2, 256);
            if (block % 40 == 39)
                stretcher.reset();
        }
        counting = false;
        EXPECT_EQ(calls, 0) << "stretch " << c.stretch << ", shift " << c.shift;
        EXPECT_EQ(stretcher.lostFrames(), 0u) << "stretch " << c.stretch << ", shift " << c.shift;
    }
}

/** FFTW allocates with malloc too: the convolution's transforms must not, in any stage. */
TEST(StretcherRealtimeSafety, a_long_convolution_renders_without_any_allocation)
{
    elem::Runtime<float> runtime(48000, 128);
    std::vector<float> impulseResponse(20000);
    for (std::size_t i = 0; i < impulseResponse.size(); ++i)
        impulseResponse[i] = static_cast<float>(((i * 7919) % 200) / 100.0 - 1.0) / static_cast<float>(1 + i / 1000);
    runtime.addSharedResource("ir", std::make_shared<elem::AudioBufferResource>(impulseResponse));
    ASSERT_EQ(elem::testing::applyJson(runtime, R"([[0,1,"root"],[3,1,"channel",0],[0,2,"convolve"],[3,2,"path","ir"],)"
                                                R"([0,3,"phasor"],[0,4,"const"],[3,4,"value",110],[2,3,4,0],[2,2,3,0],[2,1,2,0],[4,[1]],[5]])"),
              elem::ReturnCode::Ok);

    elem::testing::BlockRenderer renderer(0, 1, 128);
    renderer.render(runtime, 128); // the hand-over of the prepared convolver
    calls = 0;
    counting = true;
    for (int block = 0; block < 400; ++block)
        renderer.render(runtime, block % 3 == 0 ? 100 : 128);
    counting = false;
    EXPECT_EQ(calls, 0);
}

} // namespace
