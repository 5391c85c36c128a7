#include "Commands.h"
#include "JsonLines.h"
#include "ProcessStats.h"
#include "Vst3Module.h"

#include <stdexcept>

namespace revura::host
{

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

    int componentsRun = 0;
    int unloads = 0;
    auto report = measureRepeatedRuns (iterations, [&] {
        {
            const Vst3Module module (bundle);
            const auto audioClass = module.findAudioClass();
            if (! audioClass)
                throw std::runtime_error ("the module has no audio class");
            componentsRun += module.runComponentOnce (*audioClass) ? 1 : 0;
        }
        unloads += Vst3Module::isResident (moduleFile) ? 0 : 1;
    });
    report["event"] = "reloaded";
    report["componentsRun"] = componentsRun;
    report["unloads"] = unloads;
    emitJson (report);
    return 0;
}

} // namespace revura::host
