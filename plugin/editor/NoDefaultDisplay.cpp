// Linked into each plug-in module together with the linker option --wrap=dlsym.
//
// JUCE's plug-in wrapper sets up its window system as soon as a host makes the first instance,
// long before any window is asked for: it opens DISPLAY's display, or ":0.0" when DISPLAY is
// unset. In a headless host that is somebody else's X server, if any, and when an X server
// goes away, Xlib ends the host. JUCE finds XOpenDisplay with dlsym on the X library; this
// module's lookups of that one name get openWindowSystemDisplay, which opens a display only
// when DISPLAY names one, as a connection whose server may go away without ending the process.
// Without a display JUCE runs without a window system (as it does where no X server runs) and
// the processor offers no editor; after the server went away it offers none either.
#include "revura/desktop/WindowSystemDisplay.h"

#include <cstring>

extern "C" void* __real_dlsym (void* handle, const char* name);
extern "C" void* __wrap_dlsym (void* handle, const char* name);

extern "C" void* __wrap_dlsym (void* handle, const char* name)
{
    auto* symbol = __real_dlsym (handle, name);
    if (symbol != nullptr && name != nullptr && std::strcmp (name, "XOpenDisplay") == 0)
        return reinterpret_cast<void*> (&revura::desktop::openWindowSystemDisplay);
    return symbol;
}
