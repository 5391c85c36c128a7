#include "Commands.h"
#include "Identity.h"
#include "JsonLines.h"
#include "PluginLoader.h"

#include <stdexcept>

namespace revura::host
{

// info <bundle>...: the identity of each bundle's plug-in, from one fresh instance each.
int runInfo (const Arguments& arguments)
{
    if (arguments.positional().empty())
        throw std::runtime_error ("info needs at least one bundle");

    for (const auto& path : arguments.positional())
    {
        const juce::File bundle (path);
        const PluginLoader loader (bundle);
        auto instance = loader.createInstance (44100.0, 512);
        emitJson (describeIdentity (bundle, loader.description(), *instance));
    }
    return 0;
}

} // namespace revura::host
