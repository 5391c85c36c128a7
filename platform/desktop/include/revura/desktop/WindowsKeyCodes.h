#pragma once

namespace revura::desktop
{

/** The X keysym for a Windows virtual-key code the page sends: space, backspace, return, tab,
    escape, the arrows, F1 to F12, the letters (as lower-case keysyms) and the digits. 0 for
    every other code: those keys are not sent.
*/
unsigned long keysymForWindowsKey (int virtualKey) noexcept;

} // namespace revura::desktop
