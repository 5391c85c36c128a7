#include "Commands.h"
#include "ComponentState.h"
#include "DesktopChecks.h"
#include "JsonLines.h"
#include "OwnWindowTreeQueries.h"
#include "PluginLoader.h"
#include "ProcessTreeMemory.h"
#include "X11Session.h"

#include <X11/Xlib.h>

#include <chrono>
#include <csignal>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <unistd.h>
#include <vector>

namespace juce
{
// One step of JUCE's Linux message loop (juce_linux_Messaging.cpp); it waits in poll for the next
// event. runDispatchLoopUntil would sleep a millisecond whenever the queue is empty, which adds
// that to every page-function round trip measured here.
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce

namespace revura::host
{
namespace
{
double epochMs()
{
    return static_cast<double> (std::chrono::duration_cast<std::chrono::microseconds> (std::chrono::system_clock::now().time_since_epoch()).count()) / 1000.0;
}

/** A top-level window holding one plug-in editor. */
class EditorWindow final : public juce::DocumentWindow
{
public:
    EditorWindow (const juce::String& title, juce::AudioProcessorEditor& editor, int x, int y)
        : juce::DocumentWindow (title, juce::Colours::black, 0, true)
    {
        setUsingNativeTitleBar (false);
        setTitleBarHeight (0);
        setContentNonOwned (&editor, true);
        setTopLeftPosition (x, y);
        setVisible (true);
    }

    ~EditorWindow() override { clearContentComponent(); }
    void closeButtonPressed() override {}
};

/** One plug-in instance and, while a cycle runs, its editor. */
struct EditorUnderTest
{
    std::string bundle;
    std::unique_ptr<juce::AudioPluginInstance> instance;
    std::unique_ptr<juce::AudioProcessorEditor> editor;
    std::unique_ptr<EditorWindow> window;
    std::string lastLoadId;
    double openedEpochMs = 0.0;
};

// The page leaves its results in the app state, which the plug-in hands out as its saved state.
nlohmann::json appStateOf (juce::AudioPluginInstance& instance)
{
    const auto saved = nlohmann::json::parse (ComponentState::withoutJuceTrailer (ComponentState::read (instance)), nullptr, false);
    if (! saved.is_object() || ! saved.contains ("appState") || ! saved["appState"].is_object())
        return nlohmann::json::object();
    return saved["appState"];
}

// A VST3 channel name holds 127 UTF-16 units and a terminator; JUCE's hosting copies a longer
// one past the plug-in's buffer, so a longer name is refused here.
void setTrackName (EditorUnderTest& test, const std::string& name)
{
    juce::AudioProcessor::TrackProperties properties;
    properties.name = juce::String::fromUTF8 (name.c_str());
    properties.colour = juce::Colours::orange;
    const auto units = properties.name.toUTF16().sizeInBytes() / sizeof (juce::CharPointer_UTF16::CharType) - 1; // without the terminator
    if (units > 127)
        throw std::runtime_error ("a track name holds at most 127 UTF-16 units: " + name);
    test.instance->updateTrackProperties (properties);
}

bool pumpUntil (const std::function<bool()>& done, double seconds)
{
    const auto deadline = juce::Time::getMillisecondCounterHiRes() + seconds * 1000.0;
    while (! done())
    {
        if (juce::Time::getMillisecondCounterHiRes() > deadline)
            return false;
        juce::dispatchNextMessageOnSystemQueue (false);
    }
    return true;
}

void pumpFor (double seconds)
{
    pumpUntil ([] { return false; }, seconds);
}

void open (EditorUnderTest& test, int index)
{
    test.editor.reset (test.instance->createEditorIfNeeded());
    if (test.editor == nullptr)
        throw std::runtime_error (test.bundle + " offers no editor");

    test.openedEpochMs = epochMs();
    test.window = std::make_unique<EditorWindow> (test.instance->getName(), *test.editor, 20 + index * 460, 20);
}

// JUCE's embedding of the plug-in's window answers a change of that window's size with a queued
// message holding the embedding by a plain pointer, so an editor deleted while one is queued would
// have it run on freed memory. The window goes first, then every queued message and X event is
// delivered while the editor still exists; nothing is dispatched between that and the deletion.
void close (EditorUnderTest& test)
{
    test.window.reset();
    while (juce::dispatchNextMessageOnSystemQueue (true))
    {
    }
    test.editor.reset();
}

nlohmann::json waitForPage (EditorUnderTest& test, double timeoutSeconds)
{
    nlohmann::json selfTest;
    const auto answered = pumpUntil ([&] {
        const auto state = appStateOf (*test.instance);
        if (! state.contains ("selfTest") || state["selfTest"].value ("loadId", "") == test.lastLoadId)
            return false;
        selfTest = state["selfTest"];
        return true;
    }, timeoutSeconds);

    if (! answered)
        throw std::runtime_error ("the page of " + test.bundle + " did not answer; app state: " + appStateOf (*test.instance).dump());
    test.lastLoadId = selfTest.value ("loadId", "");
    return selfTest;
}

// Native code evaluates a script in the page (the track's properties); the page echoes what it
// received, with how often it received it.
nlohmann::json echoTrackName (EditorUnderTest& test, const std::string& name, double timeoutSeconds)
{
    setTrackName (test, name);

    const auto echoed = [&] { return appStateOf (*test.instance).value ("trackEcho", nlohmann::json::object()).value ("name", "") == name; };
    if (! pumpUntil (echoed, timeoutSeconds))
        throw std::runtime_error ("the page of " + test.bundle + " did not echo the track name; app state: " + appStateOf (*test.instance).dump());

    // Late duplicates would arrive now.
    pumpFor (0.3);
    return appStateOf (*test.instance)["trackEcho"];
}

// The host hands the page a call in the plug-in's state, restored the way a project is loaded:
// the app state's "hostCall" {loadId, id, fn, args} (a state has no length limit, so any path
// fits). The page of that load runs it once and leaves how it settled in the app state
// ("pageCall"). Returns {"resolved": value} or {"rejected": text}.
nlohmann::json callPage (EditorUnderTest& test, const std::string& function, const nlohmann::json& arguments, double timeoutSeconds)
{
    static int lastCall = 0;
    const auto id = ++lastCall;

    // The plug-in's part is changed; JUCE's private part behind it goes back as it was.
    const auto raw = ComponentState::read (*test.instance);
    const auto own = ComponentState::withoutJuceTrailer (raw);
    auto saved = nlohmann::json::parse (own);
    saved["appState"]["hostCall"] = { { "loadId", test.lastLoadId }, { "id", id }, { "fn", function }, { "args", arguments } };
    ComponentState::write (*test.instance, saved.dump() + raw.substr (own.size()));

    nlohmann::json outcome;
    const auto settled = pumpUntil ([&] {
        const auto state = appStateOf (*test.instance);
        if (! state.contains ("pageCall") || state["pageCall"].value ("id", 0) != id)
            return false;
        outcome = state["pageCall"]["outcome"];
        return true;
    }, timeoutSeconds);
    if (! settled)
        throw std::runtime_error ("the page of " + test.bundle + " did not settle its call of " + function);
    return outcome;
}

nlohmann::json checkDesktop (EditorUnderTest& test, double timeoutSeconds)
{
    PageDriver driver;
    driver.call = [&] (const std::string& function, const nlohmann::json& arguments) { return callPage (test, function, arguments, timeoutSeconds); };
    driver.pumpUntil = pumpUntil;
    driver.appState = [&] { return appStateOf (*test.instance); };

    // Files copied and dragged lie as deep as in a user's projects: their paths are longer than
    // any fixed-size text a host passes (a track name holds 127 UTF-16 units), by the folders
    // below the temporary folder alone, wherever that is.
    const auto scratch = juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("rvd", "");
    const auto workFolder = scratch.getChildFile (juce::String::fromUTF8 ("Projects of a long name \xe2\x80\x93 Kl\xc3\xa4nge f\xc3\xbcr die zweite Fassung"))
                                .getChildFile (juce::String::fromUTF8 ("Aufnahmen vom 12. Dezember, Stimmen und Ger\xc3\xa4usche"))
                                .getChildFile (juce::String::fromUTF8 ("Spur 7 \xe2\x80\x93 Gesang und Chor, zweiter Versuch"));
    workFolder.createDirectory();
    const auto checks = runDesktopChecks (*test.editor, driver, workFolder);
    scratch.deleteRecursively();
    return checks;
}

void saveScreenshot (const X11Session& x11, const EditorUnderTest& test, const juce::File& file)
{
    const auto image = x11.capture (test.window->getScreenBounds());
    if (! image.isValid())
        throw std::runtime_error ("cannot capture the editor's window");

    file.deleteFile();
    juce::FileOutputStream stream (file);
    juce::PNGImageFormat png;
    if (! stream.openedOk() || ! png.writeImageToStream (image, stream))
        throw std::runtime_error ("cannot write " + file.getFullPathName().toStdString());
}

std::vector<pid_t> helperPids()
{
    std::vector<pid_t> helpers;
    // Held in a local: a range over a member of a temporary would outlive the temporary.
    const auto tree = processTreeMemory (::getpid());
    for (const auto& process : tree["processes"])
        if (process["name"].get<std::string>().starts_with ("revura-webview"))
            helpers.push_back (process["pid"].get<pid_t>());
    return helpers;
}

int countHelpers()
{
    return static_cast<int> (helperPids().size());
}

// As a crash would: the plug-ins learn of it only from their channels, and their windows still
// embed the helpers' windows that are now gone.
void killHelpers (double timeoutSeconds)
{
    for (const auto pid : helperPids())
        ::kill (pid, SIGKILL);
    if (! pumpUntil ([] { return countHelpers() == 0; }, timeoutSeconds))
        throw std::runtime_error ("killed helpers were not collected");
}

// The editor takes a new size (as a host's resizable window would give it); the page reports
// the size its embedded window then has.
nlohmann::json resize (EditorUnderTest& test, int width, int height, double timeoutSeconds)
{
    test.editor->setSize (width, height);

    nlohmann::json pageSize;
    const auto followed = pumpUntil ([&] {
        pageSize = appStateOf (*test.instance).value ("pageSize", nlohmann::json::object());
        return pageSize.value ("loadId", "") == test.lastLoadId && pageSize.value ("width", 0) == width && pageSize.value ("height", 0) == height;
    }, timeoutSeconds);

    if (! followed)
        throw std::runtime_error ("the page of " + test.bundle + " did not follow the resize to " + std::to_string (width) + "x"
                                  + std::to_string (height) + "; it reports " + pageSize.dump());
    return { { "width", test.editor->getWidth() }, { "height", test.editor->getHeight() }, { "page", pageSize } };
}

std::optional<std::pair<int, int>> parseSize (const std::optional<std::string>& text)
{
    if (! text)
        return std::nullopt;
    const auto x = text->find ('x');
    if (x == std::string::npos)
        throw std::runtime_error ("--resize takes WIDTHxHEIGHT, not " + *text);
    return std::pair { std::stoi (text->substr (0, x)), std::stoi (text->substr (x + 1)) };
}
} // namespace

// editor <bundle>... [--editors K] [--cycles N] [--track-name TEXT] [--resize WxH] [--screenshot FILE]
//        [--timeout S] [--x-errors count|default] [--kill-helpers] [--desktop]:
// opens the editors of K instances of every bundle at once, each in a window of its own, waits
// until every page has loaded and answered, has native code send each page a track name and
// waits for the page's echo, optionally resizes each editor and waits until its page has the new
// size, optionally kills the web view helpers (as a crash would) and waits until they are
// collected, then closes them all; N times. Reports each page's results, memory of this process with
// its helpers and browser processes, a screenshot, and the X errors raised meanwhile (with
// "--x-errors default" Xlib's own handler stays in force and the first error ends the process).
// With --desktop, the first cycle also checks the page's window and desktop functions
// (DesktopChecks.h).
int runEditor (const Arguments& arguments)
{
    if (arguments.positional().empty())
        throw std::runtime_error ("editor needs at least one bundle");

    const auto perBundle = static_cast<int> (arguments.number ("editors", 1));
    const auto cycles = static_cast<int> (arguments.number ("cycles", 1));
    const auto timeout = arguments.number ("timeout", 60);
    const auto trackName = arguments.option ("track-name").value_or ("Track `${name}` \\ \"quoted\"");
    const auto screenshot = arguments.option ("screenshot");
    const auto desktop = arguments.flag ("desktop");
    const auto newSize = parseSize (arguments.option ("resize"));
    const auto errorHandling = X11Session::parseHandling (arguments.option ("x-errors").value_or ("count"));

    const X11Session x11 (errorHandling);
    toleratePeerQueriesAboutVanishedWindows();

    std::vector<std::unique_ptr<PluginLoader>> loaders;
    std::vector<EditorUnderTest> tests;
    for (const auto& path : arguments.positional())
    {
        loaders.push_back (std::make_unique<PluginLoader> (juce::File (path)));
        for (int i = 0; i < perBundle; ++i)
        {
            EditorUnderTest test;
            test.bundle = loaders.back()->description().name.toStdString();
            test.instance = loaders.back()->createInstance (44100.0, 512);
            test.instance->prepareToPlay (44100.0, 512);
            tests.push_back (std::move (test));
        }
    }

    for (int cycle = 0; cycle < cycles; ++cycle)
    {
        for (std::size_t i = 0; i < tests.size(); ++i)
            open (tests[i], static_cast<int> (i));

        for (std::size_t i = 0; i < tests.size(); ++i)
        {
            auto& test = tests[i];
            const auto selfTest = waitForPage (test, timeout);
            const auto echo = echoTrackName (test, trackName + " " + std::to_string (cycle) + "." + std::to_string (i), timeout);
            nlohmann::json report { { "event", "editor" },
                                    { "bundle", test.bundle },
                                    { "cycle", cycle },
                                    { "editor", i },
                                    { "width", test.editor->getWidth() },
                                    { "height", test.editor->getHeight() },
                                    { "openToFirstPaintMs", selfTest.value ("firstPaintEpochMs", 0.0) - test.openedEpochMs },
                                    { "page", selfTest },
                                    { "trackEcho", echo } };
            if (newSize)
                report["resized"] = resize (test, newSize->first, newSize->second, timeout);
            emitJson (report);
        }

        if (cycle == 0 && desktop)
            for (auto& test : tests)
                emitJson ({ { "event", "desktop" }, { "bundle", test.bundle }, { "checks", checkDesktop (test, timeout) } });

        if (cycle == 0)
        {
            emitJson ({ { "event", "memory" }, { "editors", tests.size() }, { "tree", processTreeMemory (::getpid()) } });
            if (screenshot)
            {
                saveScreenshot (x11, tests.front(), juce::File (*screenshot));
                emitJson ({ { "event", "screenshot" }, { "file", *screenshot } });
            }
        }

        if (arguments.flag ("kill-helpers"))
            killHelpers (timeout);

        for (auto& test : tests)
            close (test);
        // The helpers quit when their channel closes.
        pumpUntil ([] { return countHelpers() == 0; }, 5.0);

        // The file the page copied stays on the clipboard with the windows closed.
        if (cycle == 0 && desktop)
        {
            const std::unique_ptr<::Display, decltype (&XCloseDisplay)> display (XOpenDisplay (nullptr), &XCloseDisplay);
            const auto pasted = pasteFromClipboard (display.get(), "text/uri-list", pumpUntil);
            emitJson ({ { "event", "clipboardAfterClose" }, { "pasted", pasted ? nlohmann::json (*pasted) : nlohmann::json() } });
        }
    }

    const auto helpersLeft = countHelpers();
    const auto editors = static_cast<int> (tests.size());
    tests.clear();
    // Unloading the modules closes their display connections, which waits for the answers to
    // every request they sent: errors still in flight are reported before they are counted.
    loaders.clear();
    emitJson ({ { "event", "closed" }, { "cycles", cycles }, { "editors", editors }, { "helpersLeft", helpersLeft },
                { "xErrorHandler", errorHandling == X11Session::XErrorHandling::count ? "count" : "default" }, { "xErrors", x11.errorCount() } });
    return 0;
}

} // namespace revura::host
