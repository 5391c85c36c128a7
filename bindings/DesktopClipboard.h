#pragma once

#include "revura/desktop/X11ClipboardOwner.h"

#include <juce_events/juce_events.h>

#include <memory>
#include <string>

namespace revura::bindings
{

/** The module's owner of the desktop clipboard: serves a copied file to pasting applications on
    the message thread's event loop, whether or not a plug-in window is open.

    It is made on first use and lives until JUCE shuts down in this module (after the last
    plug-in instance); then it hands the file to a running clipboard manager, so that a paste
    after the plug-ins are gone still works.

    When the X server goes away the copied file goes with it (the host lives on); the next copy
    opens a new connection.

    Threads: message thread only.
*/
class DesktopClipboard : private juce::DeletedAtShutdown
{
public:
    ~DesktopClipboard() override;

    /** Puts the file (an absolute path) on the clipboard; false without a display or when the
        X server did not hand over the clipboard. */
    bool putFile (const std::string& absolutePath);

    JUCE_DECLARE_SINGLETON_SINGLETHREADED_MINIMAL (DesktopClipboard)

private:
    DesktopClipboard() = default;
    void serve();
    void dropOwner();

    std::unique_ptr<desktop::X11ClipboardOwner> owner;
};

} // namespace revura::bindings
