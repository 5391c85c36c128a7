#pragma once

namespace revura::desktop
{

/** The X keysym for a Windows virtual-key code the page sends, from one table: the editing and
    navigation keys (backspace, tab, return, escape, space, Page Up/Down, End, Home, the arrows,
    Insert, Delete...), letters (as lower-case keysyms) and digits, the number pad, F1 to F24,
    the modifiers (left and right where Windows tells them apart), the lock keys, the
    punctuation and OEM keys of a US layout, the browser, volume, media and launcher keys, and
    the keys of terminal keyboards (attention, cursor select, extend selection, erase to end,
    play, PA1, clear).

    0 for every other code (and for the Windows keys X has no keysym for): those keys are not sent.
*/
unsigned long keysymForWindowsKey (int virtualKey) noexcept;

} // namespace revura::desktop
