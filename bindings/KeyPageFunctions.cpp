/*
 * Page functions that post key presses to the editor's native window. Each one checks that an
 * editor exists, finds its peer's native handle and posts the key through the shared desktop
 * keyboard poster. The poster is reached only through postKeyDown, which drops presses aimed at
 * window 0, the value used when the editor has no peer.
 */
#include "KeyPageFunctions.h"

#include "ArgumentReaders.h"
#include "DesktopKeyboard.h"
#include "WindowPageFunctions.h"
#include "plugin/IntegrationAudioProcessor.h"

#include <limits>

namespace revura::bindings
{
namespace
{
// The native window of the editor's peer; 0 when the editor is not on screen.
std::uint64_t editorWindow (juce::AudioProcessorEditor& editor)
{
    auto* peer = editor.getPeer();
    if (peer == nullptr)
        return 0;
    // The native handle pointer is carried as an integer window identifier, which is the form the
    // poster takes.
    return static_cast<std::uint64_t> (reinterpret_cast<std::uintptr_t> (peer->getNativeHandle()));
}
} // namespace

void postKeyDown (std::uint64_t window, int virtualKey)
{
    // Window 0 stands for "no window", so nothing is posted and the caller still replies success.
    if (window != 0)
        DesktopKeyboard::getInstance()->poster().postKeyPress (window, virtualKey);
}

void postSpaceKey (std::uint64_t window)
{
    // 0x20 is the Windows virtual-key code for space.
    postKeyDown (window, 0x20);
}

void postBackspaceKey (std::uint64_t window)
{
    // 0x08 is the Windows virtual-key code for backspace.
    postKeyDown (window, 0x08);
}

void sendSpaceKeyEvent (const PageView::Reply& reply, IntegrationAudioProcessor& processor)
{
    auto* editor = processor.getActiveEditor();
    if (editor == nullptr)
        return reply ({}, "cannot send space key event, editor does not exist!");

    postSpaceKey (editorWindow (*editor));
    reply ({}, {});
}

void sendBackspaceKeyEvent (const PageView::Reply& reply, IntegrationAudioProcessor& processor)
{
    auto* editor = processor.getActiveEditor();
    if (editor == nullptr)
        return reply ({}, "cannot send backspace key event, editor does not exist!");

    postBackspaceKey (editorWindow (*editor));
    reply ({}, {});
}

void sendWindowsKeyEvent (const nlohmann::json& arguments, const PageView::Reply& reply, IntegrationAudioProcessor& processor)
{
    auto* editor = processor.getActiveEditor();
    if (editor == nullptr)
        return reply ({}, "cannot send windows key event, editor does not exist!");
    // The editor check comes first, so a missing editor is reported even when the arguments are
    // also wrong.
    if (! arguments.is_array() || arguments.size() != 1)
        return reply ({}, "Invalid arguments");

    // The number is clamped into int range before use. For example, 1e12 becomes INT_MAX and -1e12
    // becomes INT_MIN.
    const auto code = clampToLimits (getNumber (arguments[0]), std::numeric_limits<int>::min(), std::numeric_limits<int>::max());
    postKeyDown (editorWindow (*editor), code);
    reply ({}, {});
}

} // namespace revura::bindings
