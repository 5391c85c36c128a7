/*
 * Carries out the page's requests that act on the plug-in window and its web view. Resizing goes
 * through setSizeWithinLimits, which reads the editor's constrainer and narrows each double with
 * clampToLimits before any conversion to int. The other functions check the editor or their
 * arguments, act, and then answer through reply.
 */
#include "WindowPageFunctions.h"

#include "ArgumentReaders.h"
#include "plugin/IntegrationAudioProcessor.h"
#include "plugin/webview/ExternalBrowser.h"

#include <cmath>
#include <limits>

namespace revura::bindings
{

int clampToLimits (double value, int minimum, int maximum)
{
    // NaN fails every comparison below, so it must be caught first or it would reach the cast.
    if (std::isnan (value))
        return minimum;
    const auto truncated = std::trunc (value);
    // The comparisons happen in double, so 1e300 clamps to maximum instead of overflowing the
    // cast. For example, 250.9 with limits 100..200 truncates to 250 and gives 200, and -3.7 with
    // minimum 1 gives 1.
    if (truncated <= minimum)
        return minimum;
    if (truncated >= maximum)
        return maximum;
    return static_cast<int> (truncated);
}

void setSizeWithinLimits (juce::AudioProcessorEditor& editor, double width, double height)
{
    // Without a constrainer the only limit is a size of at least one pixel.
    int minWidth = 1, minHeight = 1;
    int maxWidth = std::numeric_limits<int>::max(), maxHeight = std::numeric_limits<int>::max();
    if (const auto* constrainer = editor.getConstrainer())
    {
        minWidth = constrainer->getMinimumWidth();
        minHeight = constrainer->getMinimumHeight();
        maxWidth = constrainer->getMaximumWidth();
        maxHeight = constrainer->getMaximumHeight();
    }
    editor.setSize (clampToLimits (width, minWidth, maxWidth), clampToLimits (height, minHeight, maxHeight));
}

void requestWindowSize (const nlohmann::json& arguments, const PageView::Reply& reply, IntegrationAudioProcessor& processor)
{
    auto* editor = processor.getActiveEditor();
    if (editor == nullptr)
        return reply ({}, "cannot resize window, editor does not exist!");

    // A missing number becomes 0, which the clamp raises to the minimum width or height.
    const auto width = numberOr (getElement (arguments, 0), 0.0);
    const auto height = numberOr (getElement (arguments, 1), 0.0);
    setSizeWithinLimits (*editor, width, height);
    reply ({}, {});
}

void dragResizeBottomRightCorner (const PageView::Reply& reply, IntegrationAudioProcessor& processor)
{
    auto* editor = processor.getActiveEditor();
    if (editor == nullptr)
        return reply ({}, "cannot resize window, editor does not exist!");

    // A mouse at x 900 with the editor's left edge at 100 gives a width of 800, which is then
    // clamped.
    const auto mouse = juce::Desktop::getMousePosition();
    const auto topLeft = editor->getScreenPosition();
    // In doubles: far-apart coordinates must not overflow before they are clamped.
    setSizeWithinLimits (*editor, static_cast<double> (mouse.x) - topLeft.x, static_cast<double> (mouse.y) - topLeft.y);
    reply ({}, {});
}

void getNavigationAvailability (const PageView::Reply& reply, PageView& view)
{
    const auto history = view.browserView().navigationState();
    reply ({ { "canGoBack", history.canGoBack }, { "canGoForward", history.canGoForward } }, {});
}

void clearCookies (const PageView::Reply& reply, PageView& view)
{
    // The reply is copied into the callback, so it can still answer after this function has
    // returned.
    view.browserView().deleteAllCookies ([reply] (bool deleted) { reply (deleted, {}); });
}

void openInExternalBrowser (const nlohmann::json& arguments, const PageView::Reply& reply, IntegrationAudioProcessor& processor)
{
    if (processor.getActiveEditor() == nullptr)
        return reply ({}, "don't try opening an external browser when the UI is hidden!");
    if (! arguments.is_array() || arguments.empty() || ! arguments[0].is_string())
        return reply ({}, "Invalid arguments");

    // A refused address and a failed launch both reply false rather than an error; only rate
    // limiting gives an error text.
    switch (openExternalAddress (arguments[0].get<std::string>()))
    {
        case ExternalLaunch::rateLimited: return reply ({}, "too many external browser launches, try again in a moment!");
        case ExternalLaunch::launched: return reply (true, {});
        case ExternalLaunch::refusedAddress:
        case ExternalLaunch::launchFailed: return reply (false, {});
    }
}

void enableMacOSClipboardShortcuts (const nlohmann::json& arguments, const PageView::Reply& reply, IntegrationAudioProcessor& processor)
{
    if (! arguments.is_array() || arguments.empty() || ! arguments[0].is_boolean())
        return reply ({}, "Invalid arguments");

    processor.setMacClipboardShortcutsEnabled (arguments[0].get<bool>());
    reply ({}, {});
}

} // namespace revura::bindings
