/*
 * Maps Windows virtual-key codes to X keysyms through a compile-time table of runs. Each run
 * covers consecutive key codes whose keysyms are consecutive as well, so a single entry serves a
 * whole block such as the letters or F1 to F24. A static check at compile time keeps the runs
 * ascending and apart, so a lookup can never match two runs. The lookup scans the runs in order,
 * adds the key's offset within its run to the run's first keysym, and returns 0 when no run holds
 * the key.
 */
#include "revura/desktop/WindowsKeyCodes.h"

#include <X11/XF86keysym.h>
#define XK_3270 // the attention, select, erase and play keys of terminal keyboards
#include <X11/keysym.h>

#include <array>

namespace revura::desktop
{
namespace
{
// A run of consecutive virtual-key codes whose keysyms are consecutive too (most runs are one key).
struct KeyRun
{
    int firstKey;
    // Inclusive: a one-key run has lastKey equal to firstKey.
    int lastKey;
    unsigned long firstKeysym;
};

// Builds a run of one key, so most entries need no explicit last key.
constexpr KeyRun key (int virtualKey, unsigned long keysym) noexcept { return { virtualKey, virtualKey, keysym }; }

// Keep entries sorted by key code and non-overlapping; the static_assert below fails the build
// otherwise. Two keys may share a keysym, as 0x2a and 0x2c both do with XK_Print: only key codes
// must stay apart.
constexpr std::array keyRuns {
    key (0x03, XK_Cancel),
    key (0x08, XK_BackSpace),
    key (0x09, XK_Tab),
    key (0x0c, XK_Clear),
    key (0x0d, XK_Return),
    key (0x10, XK_Shift_L),   // either shift
    key (0x11, XK_Control_L), // either control
    key (0x12, XK_Alt_L),     // either alt
    key (0x13, XK_Pause),
    key (0x14, XK_Caps_Lock),
    key (0x19, XK_Kanji),
    key (0x1b, XK_Escape),
    key (0x1c, XK_Henkan),    // convert
    key (0x1d, XK_Muhenkan),  // non-convert
    key (0x1f, XK_Mode_switch),
    key (0x20, XK_space),
    key (0x21, XK_Prior),     // Page Up
    key (0x22, XK_Next),      // Page Down
    key (0x23, XK_End),
    key (0x24, XK_Home),
    KeyRun { 0x25, 0x28, XK_Left }, // left, up, right, down
    key (0x29, XK_Select),
    key (0x2a, XK_Print),
    key (0x2b, XK_Execute),
    key (0x2c, XK_Print),     // Print Screen
    key (0x2d, XK_Insert),
    key (0x2e, XK_Delete),
    key (0x2f, XK_Help),
    KeyRun { '0', '9', XK_0 },
    KeyRun { 'A', 'Z', XK_a },
    key (0x5b, XK_Super_L),   // left Windows key
    key (0x5c, XK_Super_R),
    key (0x5d, XK_Menu),      // applications
    key (0x5f, XF86XK_Sleep),
    KeyRun { 0x60, 0x69, XK_KP_0 },
    key (0x6a, XK_KP_Multiply),
    key (0x6b, XK_KP_Add),
    key (0x6c, XK_KP_Separator),
    key (0x6d, XK_KP_Subtract),
    key (0x6e, XK_KP_Decimal),
    key (0x6f, XK_KP_Divide),
    KeyRun { 0x70, 0x87, XK_F1 }, // F1 to F24
    key (0x90, XK_Num_Lock),
    key (0x91, XK_Scroll_Lock),
    key (0xa0, XK_Shift_L),
    key (0xa1, XK_Shift_R),
    key (0xa2, XK_Control_L),
    key (0xa3, XK_Control_R),
    key (0xa4, XK_Alt_L),
    key (0xa5, XK_Alt_R),
    key (0xa6, XF86XK_Back),
    key (0xa7, XF86XK_Forward),
    key (0xa8, XF86XK_Refresh),
    key (0xa9, XF86XK_Stop),
    key (0xaa, XF86XK_Search),
    key (0xab, XF86XK_Favorites),
    key (0xac, XF86XK_HomePage),
    key (0xad, XF86XK_AudioMute),
    key (0xae, XF86XK_AudioLowerVolume),
    key (0xaf, XF86XK_AudioRaiseVolume),
    key (0xb0, XF86XK_AudioNext),
    key (0xb1, XF86XK_AudioPrev),
    key (0xb2, XF86XK_AudioStop),
    key (0xb3, XF86XK_AudioPlay),
    key (0xb4, XF86XK_Mail),
    key (0xb5, XF86XK_AudioMedia),
    key (0xb6, XF86XK_MyComputer), // first application launcher
    key (0xb7, XF86XK_Calculator), // second application launcher
    key (0xba, XK_semicolon),    // ;:
    key (0xbb, XK_equal),        // =+
    key (0xbc, XK_comma),
    key (0xbd, XK_minus),
    key (0xbe, XK_period),
    key (0xbf, XK_slash),        // /?
    key (0xc0, XK_grave),        // `~
    key (0xdb, XK_bracketleft),  // [{
    key (0xdc, XK_backslash),    // \|
    key (0xdd, XK_bracketright), // ]}
    key (0xde, XK_apostrophe),   // '"
    key (0xe2, XK_less),         // the extra key beside left shift on ISO keyboards
    key (0xf6, XK_3270_Attn),
    key (0xf7, XK_3270_CursorSelect),
    key (0xf8, XK_3270_ExSelect),
    key (0xf9, XK_3270_EraseEOF),
    key (0xfa, XK_3270_Play),
    key (0xfd, XK_3270_PA1),
    key (0xfe, XK_Clear),        // the OEM clear key
};

// Checks every run for a last key below its first and for a first key at or below the previous
// run's last.
constexpr bool runsAreOrderedAndApart() noexcept
{
    for (std::size_t i = 0; i < keyRuns.size(); ++i)
        if (keyRuns[i].lastKey < keyRuns[i].firstKey || (i > 0 && keyRuns[i].firstKey <= keyRuns[i - 1].lastKey))
            return false;
    return true;
}
// Evaluated at compile time, so a badly placed or overlapping entry cannot reach a build.
static_assert (runsAreOrderedAndApart());
} // namespace

// Negative codes and codes in the gaps between runs (0x0a, for example) match no run and give 0.
unsigned long keysymForWindowsKey (int virtualKey) noexcept
{
    for (const auto& run : keyRuns)
        if (virtualKey >= run.firstKey && virtualKey <= run.lastKey)
            return run.firstKeysym + static_cast<unsigned long> (virtualKey - run.firstKey);
    return 0;
}

} // namespace revura::desktop
