#include <gtest/gtest.h>

#include <dlfcn.h>
#include <fftw3.h>

#include <atomic>
#include <future>
#include <stdexcept>
#include <string>
#include <vector>

namespace
{
using PlanAndCheck = int (*)(int from, int to);

/** One of the stand-in modules, opened as a host opens a plug-in module. It stays loaded: a
    module's plan cache lives as long as the module's code may run plans, and is not freed when
    the module goes (the leak checker would report it as lost once the module was closed). */
class Module
{
public:
    explicit Module(char const* path) : handle(::dlopen(path, RTLD_NOW | RTLD_LOCAL))
    {
        if (handle == nullptr)
            throw std::runtime_error(std::string("cannot open ") + path + ": " + ::dlerror());
    }
    Module(Module const&) = delete;
    Module& operator=(Module const&) = delete;

    PlanAndCheck entry() const { return reinterpret_cast<PlanAndCheck>(::dlsym(handle, "planAndCheckTransforms")); }

private:
    void* handle;
};

/** Another user of FFTW in the host process (the host, a plug-in of someone else): plans and
    destroys transforms of many sizes until told to stop. */
void planElsewhereUntil(std::atomic<bool> const& stop)
{
    for (int n = 6; ! stop.load(); n = n < 2000 ? n + 2 : 6)
    {
        std::vector<float> time(static_cast<std::size_t>(n)), re(static_cast<std::size_t>(n / 2 + 1)), im(re.size());
        fftwf_iodim dimension {n, 1, 1};
        auto* plan = fftwf_plan_guru_split_dft_r2c(1, &dimension, 0, nullptr, time.data(), re.data(), im.data(), FFTW_ESTIMATE | FFTW_UNALIGNED);
        fftwf_destroy_plan(plan);
    }
}
} // namespace

// Two of our modules in one host share one FFTW with each other and with anyone else there, and
// FFTW's planner is one per process: a lock of each module's own lets them all plan at once,
// which corrupts FFTW's tables (heap corruption, wrong plans). Here threads of both modules plan
// every size they use while another user of FFTW in the process keeps planning too.
TEST(FftPlannerAcrossModules, ModulesAndOtherUsersOfFftwPlanAtOnceWithoutCorruptingIt)
{
    Module const first(ELEM_FFT_MODULE_A), second(ELEM_FFT_MODULE_B);
    ASSERT_NE(first.entry(), nullptr);
    ASSERT_NE(second.entry(), nullptr);
    // The modules make FFTW's planner safe for everyone the first time they plan; from then on
    // the other user plans alongside them.
    ASSERT_EQ(first.entry()(1, 1), 0);

    std::atomic<bool> stop {false};
    auto elsewhere = std::async(std::launch::async, planElsewhereUntil, std::cref(stop));
    std::vector<std::future<int>> wrong;
    for (auto const* module : {&first, &second})
    {
        wrong.push_back(std::async(std::launch::async, module->entry(), 2, 17));
        wrong.push_back(std::async(std::launch::async, module->entry(), 17, 2));
    }
    for (auto& w : wrong)
        EXPECT_EQ(w.get(), 0);
    stop = true;
    elsewhere.get();
}
