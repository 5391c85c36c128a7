#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <nlohmann/json.hpp>

#include <functional>
#include <optional>
#include <string>

struct _XDisplay;

namespace revura::host
{

/** How the checks reach a plug-in's page and the host's message loop. */
struct PageDriver
{
    /** Calls a page function (bound or the page's own) with the arguments; returns how it
        settled: {"resolved": value} or {"rejected": text}. */
    std::function<nlohmann::json (const std::string& function, const nlohmann::json& arguments)> call;

    /** Runs the message loop until `done` or the time is up; false when the time ran out. */
    std::function<bool (const std::function<bool()>& done, double seconds)> pumpUntil;

    /** The page's app state (where it leaves drag results). */
    std::function<nlohmann::json()> appState;
};

/** The page functions that act on the window and the desktop, checked as another X client
    sees them: window sizes requested by the page, key presses arriving at the editor's window,
    a copied file pasted from the clipboard, and drags out of the page dropped onto (or cancelled
    over) an XDND drop target of our own, with the pointer and keys driven through XTest.
    `workFolder` holds the files dragged and copied. Returns what was seen, for the tests to judge.

    Threads: the main (message) thread.
*/
nlohmann::json runDesktopChecks (juce::AudioProcessorEditor& editor, const PageDriver& page, const juce::File& workFolder);

/** What another application gets when it pastes `target` from the clipboard (on `display`,
    running the message loop meanwhile); nullopt when the clipboard's owner refused or is gone. */
std::optional<std::string> pasteFromClipboard (::_XDisplay* display, const char* target,
                                               const std::function<bool (const std::function<bool()>&, double)>& pumpUntil);

} // namespace revura::host
