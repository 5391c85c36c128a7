#include <gtest/gtest.h>

#include <dlfcn.h>
#include <fftw3.h>

#include <atomic>
#include <future>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace
{
using PlanAndCheck = int (*)(int from, int to);

/** One of the stand-in modules, opened as a host opens a plug-in module and unloaded again (the
    leak checker reports a plan cache the module leaves behind). */
class Module
{
public:
    explicit Module(char const* path) : handle(::dlopen(path, RTLD_NOW | RTLD_LOCAL))
    {
        if (handle == nullptr)
            throw std::runtime_error(std::string("cannot open ") + path + ": " + ::dlerror());
    }
    ~Module() { ::dlclose(handle); }
    Module(Module const&) = delete;
    Module& operator=(Module const&) = delete;

    PlanAndCheck entry() const { return reinterpret_cast<PlanAndCheck>(::dlsym(handle, "planAndCheckTransforms")); }

private:
    void* handle;
};

/** Plans and destroys a transform of size n, as another user of FFTW in the host process does
    (the host, a plug-in of someone else). */
void planElsewhere(int n)
{
    std::vector<float> time(static_cast<std::size_t>(n)), re(static_cast<std::size_t>(n / 2 + 1)), im(re.size());
    fftwf_iodim dimension {n, 1, 1};
    auto* plan = fftwf_plan_guru_split_dft_r2c(1, &dimension, 0, nullptr, time.data(), re.data(), im.data(), FFTW_ESTIMATE | FFTW_UNALIGNED);
    fftwf_destroy_plan(plan);
}

/** Plans transforms of many sizes elsewhere until told to stop. */
void planElsewhereUntil(std::atomic<bool> const& stop)
{
    for (int n = 6; ! stop.load(); n = n < 2000 ? n + 2 : 6)
        planElsewhere(n);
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

// A module unloaded destroys its plans (the leak checker sees anything it leaves), under FFTW's
// process-wide lock while the other module and another user of FFTW go on planning, in either
// order. Once both are gone, FFTW still takes the lock they installed for everyone, so the code
// of that lock must still be there for the other user: a module that brought it must not take
// it along.
TEST(FftPlannerAcrossModules, ModulesUnloadedInEitherOrderTakeTheirPlansAlongAndLeaveFftwWorking)
{
    for (bool const firstGoesFirst : {true, false})
    {
        std::optional<Module> first(std::in_place, ELEM_FFT_MODULE_A), second(std::in_place, ELEM_FFT_MODULE_B);
        ASSERT_EQ(first->entry()(2, 17), 0);
        ASSERT_EQ(second->entry()(17, 2), 0);

        std::atomic<bool> stop {false};
        auto elsewhere = std::async(std::launch::async, planElsewhereUntil, std::cref(stop));
        auto& leaving = firstGoesFirst ? first : second;
        auto& staying = firstGoesFirst ? second : first;
        auto staysPlanning = std::async(std::launch::async, staying->entry(), 2, 17);
        leaving.reset();
        EXPECT_EQ(staysPlanning.get(), 0);
        EXPECT_EQ(staying->entry()(2, 17), 0); // its own plans are still there
        staying.reset();
        stop = true;
        elsewhere.get();

        for (int n = 6; n < 300; n += 2)
            planElsewhere(n);
    }
}
