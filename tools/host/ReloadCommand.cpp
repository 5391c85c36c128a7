#include "Commands.h"
#include "JsonLines.h"
#include "ProcessStats.h"
#include "Vst3Module.h"

#include <stdexcept>

namespace revura::host
{
namespace
{
constexpr int warmUpIterations = 5;

nlohmann::json statsJson (const ProcessStats& stats)
{
    return { { "residentKb", stats.residentKb }, { "threads", stats.threads } };
}
} // namespace

// reload <bundle> [N]: N times load the module, run one component through initialise,
// activate, deactivate and terminate, and unload the module again. Reports whether every
// unload really took the module out of the process, and memory and threads as cycle does.
int runReload (const Arguments& arguments)
{
    if (arguments.positional().empty())
        throw std::runtime_error ("reload needs a bundle");

    const juce::File bundle (arguments.positional().front());
    const auto moduleFile = Vst3Module::moduleFileOf (bundle);
    const auto iterations = arguments.positional().size() > 1 ? std::stoi (arguments.positional()[1]) : 50;

    const auto before = ProcessStats::now();
    ProcessStats warmedUp = before;
    int componentsRun = 0;
    int unloads = 0;
    for (int i = 0; i < iterations; ++i)
    {
        {
            const Vst3Module module (bundle);
            const auto audioClass = module.findAudioClass();
            if (! audioClass)
                throw std::runtime_error ("the module has no audio class");
            componentsRun += module.runComponentOnce (*audioClass) ? 1 : 0;
        }
        unloads += Vst3Module::isResident (moduleFile) ? 0 : 1;

        if (i + 1 == warmUpIterations)
            warmedUp = ProcessStats::now();
    }
    const auto after = ProcessStats::now();

    emitJson ({ { "event", "reloaded" },
                { "iterations", iterations },
                { "componentsRun", componentsRun },
                { "unloads", unloads },
                { "warmUpIterations", warmUpIterations },
                { "before", statsJson (before) },
                { "afterWarmUp", statsJson (warmedUp) },
                { "after", statsJson (after) } });
    return 0;
}

} // namespace revura::host
