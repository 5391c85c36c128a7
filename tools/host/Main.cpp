// revura-host: a headless VST3 host for tests and demos. Every result is one JSON object per
// line on standard output; failures are {"event":"error",...} with exit code 1.
#include "Commands.h"
#include "JsonLines.h"

#include <juce_events/juce_events.h>

#include <functional>
#include <map>
#include <string>

namespace
{
// Command names map to their run functions; each receives the parsed arguments, and its return
// value becomes the exit status.
const std::map<std::string, std::function<int (const revura::host::Arguments&)>> commands {
    { "info", revura::host::runInfo },
    { "process", revura::host::runProcess },
    { "state", revura::host::runState },
    { "cycle", revura::host::runCycle },
    { "reload", revura::host::runReload },
    { "load", revura::host::runLoad },
    { "editor", revura::host::runEditor },
    { "pair", revura::host::runPair },
};

// Printed on standard error, not as JSON, when the command is missing or unknown.
constexpr const char* usage =
    "usage: revura-host <command> ...\n"
    "  info <bundle>...                        identity, MIDI and bus layouts\n"
    "  process <bundle> [--seconds S] [--rate R] [--block B] [--layout mono|stereo] [--no-midi] [--graph FILE] [--wav FILE]\n"
    "  state <bundle> [--set TEXT]             save, restore and copy the component state\n"
    "  cycle <bundle> [N]                      open and close N instances (default 50)\n"
    "  reload <bundle> [N]                     load and unload the module N times (default 50)\n"
    "  pair <first> <second> [--unload-first first|second] [--graph FILE] [--hold]\n"
    "                                          both modules at once, each processing; one unloaded while the other\n"
    "                                          goes on (with DISPLAY set, the host has an X connection and X I/O\n"
    "                                          error handling of its own; --hold: wait for a line on standard input)\n"
    "  load <bundle>... [--instances K] [--hold]\n"
    "                                          K live instances of each bundle at once (--hold: report their\n"
    "                                          editors, then wait for a line on standard input)\n"
    "  editor <bundle>... [--editors K] [--cycles N] [--track-name TEXT] [--resize WxH] [--screenshot FILE] [--timeout S]\n"
    "         [--x-errors count|default] [--kill-helpers] [--desktop]\n"
    "                                          open the editors (needs an X display), wait for each page, close;\n"
    "                                          count X errors, or keep Xlib's handler that ends the process on one;\n"
    "                                          --desktop: also check window size, keys, clipboard and drags\n";
} // namespace

int main (int argc, char** argv)
{
    // Exit code 2 for a usage error keeps it apart from 1, used for failures. The check runs
    // before JUCE is initialised, so a bad command starts no GUI.
    if (argc < 2 || commands.find (argv[1]) == commands.end())
    {
        std::fputs (usage, stderr);
        return 2;
    }

    // The plug-ins are called on this thread, which is JUCE's message thread for the host.
    const juce::ScopedJuceInitialiser_GUI juce;
    // The try sits inside the initialiser's scope, so an error is reported while JUCE is still up,
    // and the initialiser is torn down after.
    try
    {
        const revura::host::Arguments arguments (argc, argv, 2);
        // at cannot throw here, since the name was found above.
        return commands.at (argv[1]) (arguments);
    }
    catch (const std::exception& e)
    {
        // Any std::exception, from argument parsing or a command, becomes one error object on
        // standard output, so tests read failures the same way as results.
        revura::host::emitJson ({ { "event", "error" }, { "message", e.what() } });
        return 1;
    }
}
