/*
 * Starts native drags of a file, custom data or text on the view's browser when the page asks,
 * after checking that an editor is open and that a named file exists. File drags with custom data
 * answer when the drag ends; the others answer as soon as the drag starts.
 */
#include "DragPageFunctions.h"

#include "ArgumentReaders.h"
#include "plugin/IntegrationAudioProcessor.h"
#include "plugin/webview/PageFilePath.h"
#include "revura/desktop/FileUri.h"

namespace revura::bindings
{

// The listeners are installed once, in the capture phase so they run before the page's handlers.
// Each mousedown clears the flag, so only dragstarts of the press that asked are cancelled.
const std::string_view holdOffPageDragStep = R"(
    if (! window._fnBindings.pageDragHeldOff) {
      const held = window._fnBindings.pageDragHeldOff = { pressAskedForDrag: false };
      window.addEventListener("mousedown", () => { held.pressAskedForDrag = false; }, true);
      window.addEventListener("dragstart", (event) => { if (held.pressAskedForDrag) event.preventDefault(); }, true);
    }
    window._fnBindings.pageDragHeldOff.pressAskedForDrag = true;
    if (window.event && window.event.type === "dragstart")
      window.event.preventDefault();)";

void performFileDrag (PageView& view, const std::string& path, const std::string& customData, std::function<void (bool)> finished)
{
    if (path.empty() && customData.empty())
        return finished (false);

    browser::DragContent content;
    if (! path.empty())
        content.fileUri = desktop::fileUriFor (path);
    content.customData = customData;

    // Without custom data, startDrag gets an empty callback and reports nothing back, so success
    // is reported before any drop.
    if (customData.empty())
    {
        view.browserView().startDrag (std::move (content), {});
        return finished (true);
    }
    view.browserView().startDrag (std::move (content), std::move (finished));
}

bool startTextDrag (PageView& view, const std::string& text)
{
    if (text.empty())
        return false;
    view.browserView().startDrag ({ {}, text, {} }, {});
    return true;
}

void performDrag (const nlohmann::json& arguments, const PageView::Reply& reply, IntegrationAudioProcessor& processor, PageView& view)
{
    // The editor check comes before argument validation, so with the UI hidden even a malformed
    // call gets this message.
    if (processor.getActiveEditor() == nullptr)
        return reply ({}, "cannot perform drag when the UI is hidden!");
    if (! isExactlyOneObject (arguments))
        return reply ({}, "Invalid arguments");

    const auto& request = arguments[0];
    auto path = getOptionalStringMember (request, "filePath");
    const auto customData = getOptionalStringMember (request, "customData");
    // "base64Img", the drag image, is accepted and not shown.

    if (! path.empty())
    {
        // Absolute only: a relative path would name a file of the host's working folder.
        const auto file = pageNamedFile (path);
        if (! file || ! file->existsAsFile())
            return reply ({}, "Dragged file does not exist on disk");
        // The drag uses the full path JUCE resolved, not the string the page sent.
        path = file->getFullPathName().toStdString();
    }

    // Reply is copied into the callback because the callback may run after performDrag has
    // returned.
    performFileDrag (view, path, customData, [reply] (bool dropped) {
        if (dropped)
            reply ({}, {});
        else
            reply ({}, "Drag failed");
    });
}

void performTextDrag (const nlohmann::json& arguments, const PageView::Reply& reply, IntegrationAudioProcessor& processor, PageView& view)
{
    if (processor.getActiveEditor() == nullptr)
        return reply ({}, "cannot perform drag, editor does not exist!");
    if (! areExactlyStrings (arguments, 2))
        return reply ({}, "Invalid arguments");

    reply (startTextDrag (view, arguments[0].get<std::string>()), {});
}

void readCustomDragData (const PageView::Reply& reply)
{
    reply ("", {});
}

} // namespace revura::bindings
