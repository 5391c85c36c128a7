#include "Commands.h"
#include "ComponentState.h"
#include "JsonLines.h"
#include "PluginLoader.h"

#include <stdexcept>

namespace revura::host
{
namespace
{
void report (const std::string& step, const std::string& rawState)
{
    emitJson ({ { "event", "state" }, { "step", step }, { "state", ComponentState::withoutJuceTrailer (rawState) } });
}
} // namespace

// state <bundle> [--set TEXT]: the component state of a fresh instance; with --set, the state
// after restoring TEXT; then the state of a second instance restored from the first one's.
int runState (const Arguments& arguments)
{
    if (arguments.positional().size() != 1)
        throw std::runtime_error ("state needs one bundle");

    const PluginLoader loader (juce::File (arguments.positional().front()));
    auto first = loader.createInstance (44100.0, 512);
    report ("fresh", ComponentState::read (*first));

    if (const auto text = arguments.option ("set"))
    {
        ComponentState::write (*first, *text);
        report ("restored", ComponentState::read (*first));
    }

    auto second = loader.createInstance (44100.0, 512);
    ComponentState::write (*second, ComponentState::read (*first));
    report ("copied", ComponentState::read (*second));
    return 0;
}

} // namespace revura::host
