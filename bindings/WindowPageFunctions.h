#pragma once

#include "plugin/webview/PageView.h"

namespace revura
{
class IntegrationAudioProcessor;
}

namespace juce
{
class AudioProcessorEditor;
}

namespace revura::bindings
{

/** The page functions that act on the plug-in window and the page's view: its size, its
    history, its cookies, the clipboard-shortcut flag, and addresses opened outside.

    Threads: message thread.
*/

/** Two numbers (read leniently, default 0): the editor's new width and height, kept within its
    size limits. Needs the editor. */
void requestWindowSize (const nlohmann::json& arguments, const PageView::Reply& reply, IntegrationAudioProcessor& processor);

/** The editor's bottom-right corner moves to the mouse, within the size limits. Needs the editor. */
void dragResizeBottomRightCorner (const PageView::Reply& reply, IntegrationAudioProcessor& processor);

/** Replies {canGoBack, canGoForward} of the view's history. */
void getNavigationAvailability (const PageView::Reply& reply, PageView& view);

/** Deletes the view profile's cookies; replies whether they were deleted. */
void clearCookies (const PageView::Reply& reply, PageView& view);

/** One string: an http, https or mailto address opened in the desktop's default program;
    replies whether the launcher ran. Needs the editor. Launches beyond the process's limit
    (`externalAddressLaunches`) are refused with an error. */
void openInExternalBrowser (const nlohmann::json& arguments, const PageView::Reply& reply, IntegrationAudioProcessor& processor);

/** One bool: the web view holder's clipboard-shortcut flag. */
void enableMacOSClipboardShortcuts (const nlohmann::json& arguments, const PageView::Reply& reply, IntegrationAudioProcessor& processor);

/** `value` truncated toward zero and kept within [minimum, maximum]; not-a-number gives the
    minimum. Safe for any double, unlike a plain conversion to int. */
int clampToLimits (double value, int minimum, int maximum);

/** Sets the editor's size within its constrainer's limits (1 to 2147483647 without one). */
void setSizeWithinLimits (juce::AudioProcessorEditor& editor, double width, double height);

} // namespace revura::bindings
