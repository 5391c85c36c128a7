// Linked into each plug-in module together with the linker option --wrap=dlsym.
//
// JUCE's plug-in wrapper sets up its window system as soon as a host makes the first instance,
// long before any window is asked for, and when DISPLAY is unset it opens ":0.0" instead. In a
// headless host that is somebody else's X server, if any: when it goes away, Xlib ends the
// host. JUCE finds XOpenDisplay with dlsym on the X library; this module's lookups of that one
// name get a function that opens a display only when DISPLAY names one. JUCE then runs without
// a window system (as it does where no X server runs), and the processor offers no editor.
#include "revura/desktop/DisplayEnvironment.h"

#include <X11/Xlib.h>

#include <cstring>

extern "C" void* __real_dlsym (void* handle, const char* name);
extern "C" void* __wrap_dlsym (void* handle, const char* name);

namespace
{
Display* openNamedDisplayOnly (const char* name)
{
    return revura::desktop::isDisplayNamed() ? XOpenDisplay (name) : nullptr;
}
} // namespace

extern "C" void* __wrap_dlsym (void* handle, const char* name)
{
    auto* symbol = __real_dlsym (handle, name);
    if (symbol != nullptr && name != nullptr && std::strcmp (name, "XOpenDisplay") == 0)
        return reinterpret_cast<void*> (&openNamedDisplayOnly);
    return symbol;
}
