#pragma once

namespace revura::desktop
{

/** Whether the environment names an X display (DISPLAY set and not empty). Without one the
    plug-ins open no X connection at all: Xlib would open none, but some libraries fall back to
    ":0", whose server may belong to someone else and may go away at any time.

    Threads: any (it reads the environment).
*/
bool isDisplayNamed() noexcept;

} // namespace revura::desktop
