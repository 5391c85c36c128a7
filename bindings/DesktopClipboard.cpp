/*
 * Keeps one X11 clipboard owner for the module. putFile opens it on first use, and the JUCE event
 * loop serves it whenever its connection becomes readable. A lost connection drops the owner so
 * that the next copy reconnects.
 */
#include "DesktopClipboard.h"

namespace revura::bindings
{

JUCE_IMPLEMENT_SINGLETON (DesktopClipboard)

DesktopClipboard::~DesktopClipboard()
{
    clearSingletonInstance();
    if (owner == nullptr)
        return;

    // The callback is removed first so the event loop stops calling serve while the owner hands
    // over and is destroyed.
    juce::LinuxEventLoop::unregisterFdCallback (owner->connectionFd());
    owner->handOverToClipboardManager (std::chrono::milliseconds (1000));
}

bool DesktopClipboard::putFile (const std::string& absolutePath)
{
    if (owner != nullptr && owner->isConnectionLost())
        dropOwner();
    if (owner == nullptr)
    {
        owner = desktop::X11ClipboardOwner::open();
        if (owner == nullptr)
            return false;
        juce::LinuxEventLoop::registerFdCallback (owner->connectionFd(), [this] (int) { serve(); });
    }
    return owner->offerFile (absolutePath);
}

void DesktopClipboard::serve()
{
    owner->processPendingEvents();
    // A broken connection stays readable: watching it would spin the message thread.
    if (owner->isConnectionLost())
        dropOwner();
}

void DesktopClipboard::dropOwner()
{
    juce::LinuxEventLoop::unregisterFdCallback (owner->connectionFd());
    owner.reset();
}

} // namespace revura::bindings
