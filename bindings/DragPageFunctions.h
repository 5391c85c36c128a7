#pragma once

#include "plugin/webview/PageView.h"

#include <functional>
#include <string>
#include <string_view>

namespace revura
{
class IntegrationAudioProcessor;
}

namespace revura::bindings
{

/** The page functions that drag a file or a text out of the page into the host or another
    application. The view's process holds the pointer while the page's button is down, so the
    drag starts there (BrowserView::startDrag).

    Threads: message thread.
*/

/** One object {filePath, customData, base64Img}: drags the file (an absolute path of at most
    maxPageFilePathBytes, which must exist), the page's custom data, or both. A plain file drag replies at once; one with custom data replies when it
    ends, "Drag failed" unless dropped. Needs the editor. */
void performDrag (const nlohmann::json& arguments, const PageView::Reply& reply, IntegrationAudioProcessor& processor, PageView& view);

/** Two strings: drags the first as text; replies whether a drag started. Needs the editor. */
void performTextDrag (const nlohmann::json& arguments, const PageView::Reply& reply, IntegrationAudioProcessor& processor, PageView& view);

/** Page script run when the page asks for one of the drags above (PageView::bind's step before
    the call). The page's own (HTML5) drag must not begin as well: it would take the pointer from
    ours and both would end. A dragstart being handled when the page asks (it asks from its
    handler) is cancelled, and so is every later one of the same press (it asks from its
    mousedown handler and the pointer then moves on a draggable element). */
extern const std::string_view holdOffPageDragStep;

/** Custom data dropped onto the page is not read back: always "". */
void readCustomDragData (const PageView::Reply& reply);

/** Starts a drag of the file (absolute path, may be empty) and the custom data (may be empty).
    Without custom data the drag's end is not awaited: `finished` gets true at once. With custom
    data `finished` gets whether it was dropped. Nothing to drag: false at once. */
void performFileDrag (PageView& view, const std::string& path, const std::string& customData, std::function<void (bool dropped)> finished);

/** Starts a drag of the text; false for an empty text. The drag's end is not awaited. */
bool startTextDrag (PageView& view, const std::string& text);

} // namespace revura::bindings
