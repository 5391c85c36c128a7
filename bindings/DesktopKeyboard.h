#pragma once

#include "revura/desktop/X11KeyPoster.h"

#include <juce_events/juce_events.h>

namespace revura::bindings
{

/** The module's sender of key presses to the host's windows: one display connection for every
    key the pages send, opened with the first key and closed when JUCE shuts down in this module
    (after the last plug-in instance).

    Threads: message thread only.
*/
class DesktopKeyboard : private juce::DeletedAtShutdown
{
public:
    ~DesktopKeyboard() override;

    desktop::X11KeyPoster& poster() noexcept { return keyPoster; }

    JUCE_DECLARE_SINGLETON_SINGLETHREADED_MINIMAL (DesktopKeyboard)

private:
    DesktopKeyboard() = default;

    desktop::X11KeyPoster keyPoster;
};

} // namespace revura::bindings
