#include "BlockRenderer.h"
#include "Commands.h"
#include "JsonLines.h"
#include "PluginLoader.h"
#include "ProcessStats.h"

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

// cycle <bundle> [N]: N times open an instance, process a few blocks and close it again, in one
// module load. Reports memory and threads before, after a warm-up and at the end.
int runCycle (const Arguments& arguments)
{
    if (arguments.positional().empty())
        throw std::runtime_error ("cycle needs a bundle");

    const PluginLoader loader (juce::File (arguments.positional().front()));
    const auto iterations = arguments.positional().size() > 1 ? std::stoi (arguments.positional()[1]) : 50;

    BlockRenderer::Settings settings;
    settings.totalSamples = 4 * settings.blockSize;

    const auto before = ProcessStats::now();
    ProcessStats warmedUp = before;
    for (int i = 0; i < iterations; ++i)
    {
        auto instance = loader.createInstance (settings.sampleRate, settings.blockSize);
        BlockRenderer::render (*instance, settings);
        instance.reset();

        if (i + 1 == warmUpIterations)
            warmedUp = ProcessStats::now();
    }
    const auto after = ProcessStats::now();

    emitJson ({ { "event", "cycled" },
                { "name", loader.description().name.toStdString() },
                { "iterations", iterations },
                { "warmUpIterations", warmUpIterations },
                { "before", statsJson (before) },
                { "afterWarmUp", statsJson (warmedUp) },
                { "after", statsJson (after) } });
    return 0;
}

} // namespace revura::host
