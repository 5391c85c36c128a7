// A stand-in for one plug-in module: its own copy of the desktop layer, bound to itself as our
// VST3 modules are, with entry points that open, use and close one display connection of its own.
#include "revura/desktop/X11ClipboardOwner.h"

#include <memory>

namespace
{
std::unique_ptr<revura::desktop::X11ClipboardOwner> owner;
} // namespace

extern "C" __attribute__((visibility("default"))) bool openConnection()
{
    owner = revura::desktop::X11ClipboardOwner::open();
    return owner != nullptr;
}

/** Reads from the connection; whether it is lost. */
extern "C" __attribute__((visibility("default"))) bool connectionIsLost()
{
    owner->processPendingEvents();
    return owner->isConnectionLost();
}

extern "C" __attribute__((visibility("default"))) void closeConnection()
{
    owner.reset();
}
