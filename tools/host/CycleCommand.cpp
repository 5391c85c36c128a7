#include "BlockRenderer.h"
#include "Commands.h"
#include "JsonLines.h"
#include "PluginLoader.h"
#include "ProcessStats.h"

#include <stdexcept>

namespace revura::host
{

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

    auto report = measureRepeatedRuns (iterations, [&] {
        auto instance = loader.createInstance (settings.sampleRate, settings.blockSize);
        BlockRenderer::render (*instance, settings);
    });
    report["event"] = "cycled";
    report["name"] = loader.description().name.toStdString();
    emitJson (report);
    return 0;
}

} // namespace revura::host
