#pragma once

#include "plugin/webview/PageView.h"

#include <cstdint>

namespace revura
{
class IntegrationAudioProcessor;
}

namespace revura::bindings
{

/** The page functions that press keys on the plug-in window, so that the host sees keys typed
    into the page (its shortcuts: play with space, delete with backspace...). The key press goes
    to the editor's native window and to the host's window above it; it is sent, never waited for.

    Threads: message thread.
*/

void sendSpaceKeyEvent (const PageView::Reply& reply, IntegrationAudioProcessor& processor);
void sendBackspaceKeyEvent (const PageView::Reply& reply, IntegrationAudioProcessor& processor);

/** Exactly one number, a Windows virtual-key code (truncated toward zero); codes without a key of
    their own here are ignored. A non-number rejects the call with "Value is not an int64". */
void sendWindowsKeyEvent (const nlohmann::json& arguments, const PageView::Reply& reply, IntegrationAudioProcessor& processor);

/** Key presses to an X11 window (0: nothing is sent), over the module's one display connection. */
void postSpaceKey (std::uint64_t window);
void postBackspaceKey (std::uint64_t window);
void postKeyDown (std::uint64_t window, int virtualKey);

} // namespace revura::bindings
