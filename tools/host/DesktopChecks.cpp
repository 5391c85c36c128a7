#include "DesktopChecks.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

namespace revura::host
{
namespace
{
struct DisplayCloser
{
    void operator() (Display* display) const { XCloseDisplay (display); }
};
using DisplayConnection = std::unique_ptr<Display, DisplayCloser>;

Window editorWindow (juce::AudioProcessorEditor& editor)
{
    auto* peer = editor.getPeer();
    if (peer == nullptr)
        throw std::runtime_error ("the editor has no window");
    return static_cast<Window> (reinterpret_cast<std::uintptr_t> (peer->getNativeHandle()));
}

// The page asks for window sizes; the editor keeps them within its limits.
nlohmann::json checkWindowSizes (juce::AudioProcessorEditor& editor, const PageDriver& page, Display* display)
{
    nlohmann::json results = nlohmann::json::array();
    for (const auto& request : { nlohmann::json { 100, 100 }, nlohmann::json { 5000, 5000 }, nlohmann::json { 600.7, "800" },
                                 nlohmann::json { 1e12, nullptr } })
    {
        const auto outcome = page.call ("__requestWindowSize__", request);
        results.push_back ({ { "request", request }, { "outcome", outcome }, { "width", editor.getWidth() }, { "height", editor.getHeight() } });
    }
    // The bottom-right corner follows the pointer: 700 by 750 from the editor's top-left, then
    // above and left of it.
    const auto topLeft = editor.getScreenPosition();
    for (const auto& offset : { juce::Point<int> (700, 750), juce::Point<int> (-10, -10) })
    {
        XTestFakeMotionEvent (display, DefaultScreen (display), topLeft.x + offset.x, topLeft.y + offset.y, CurrentTime);
        XSync (display, False);
        const auto outcome = page.call ("__dragResizeBottomRightCorner__", nlohmann::json::array());
        results.push_back ({ { "pointer", { offset.x, offset.y } }, { "outcome", outcome }, { "width", editor.getWidth() }, { "height", editor.getHeight() } });
    }

    // Back to a size that leaves room on the screen for the drop target of the drag checks.
    page.call ("__requestWindowSize__", { 1, 1 });
    return results;
}

void collectDescendants (Display* display, Window window, std::vector<Window>& found)
{
    Window root = None, parent = None;
    Window* children = nullptr;
    unsigned int count = 0;
    if (XQueryTree (display, window, &root, &parent, &children, &count) == 0)
        return;
    for (unsigned int i = 0; i < count; ++i)
    {
        found.push_back (children[i]);
        collectDescendants (display, children[i], found);
    }
    if (children != nullptr)
        XFree (children);
}

// Key presses the page sends arrive at the plug-in's window and at the window the host gave it
// (both inside the host's editor window), marked as sent by a client.
nlohmann::json checkKeys (juce::AudioProcessorEditor& editor, const PageDriver& page, Display* display)
{
    std::vector<Window> windows;
    collectDescendants (display, editorWindow (editor), windows);
    for (const auto window : windows)
        XSelectInput (display, window, KeyPressMask);
    XSync (display, False);

    struct Call { const char* function; nlohmann::json arguments; };
    nlohmann::json results = nlohmann::json::array();
    for (const auto& call : { Call { "__sendWindowsKeyEvent__", { 13 } }, Call { "__sendSpaceKeyEvent__", nlohmann::json::array() },
                              Call { "__sendBackspaceKeyEvent__", nlohmann::json::array() }, Call { "__sendWindowsKeyEvent__", { 0x51 } },
                              Call { "__sendWindowsKeyEvent__", { 0x2e } }, Call { "__sendWindowsKeyEvent__", { 0x22 } },
                              Call { "__sendWindowsKeyEvent__", { 0xbc } }, Call { "__sendWindowsKeyEvent__", { 0x07 } } })
    {
        nlohmann::json result { { "function", call.function }, { "arguments", call.arguments }, { "outcome", page.call (call.function, call.arguments) } };
        nlohmann::json received = nlohmann::json::array();
        // Two windows get each key; a key that is not sent must not arrive either: half a second
        // is long past any delivery.
        page.pumpUntil ([&] {
            XEvent event;
            while (XCheckTypedEvent (display, KeyPress, &event))
                received.push_back ({ { "keysym", XKeysymToString (XLookupKeysym (&event.xkey, 0)) }, { "sendEvent", event.xkey.send_event != False } });
            return received.size() >= 2;
        }, 0.5);
        result["received"] = received;
        results.push_back (result);
    }
    for (const auto window : windows)
        XSelectInput (display, window, NoEventMask);
    XSync (display, False);
    return results;
}

} // namespace

std::optional<std::string> pasteFromClipboard (Display* display, const char* target, const std::function<bool (const std::function<bool()>&, double)>& pumpUntil)
{
    const auto requestor = XCreateSimpleWindow (display, DefaultRootWindow (display), 0, 0, 1, 1, 0, 0, 0);
    const auto property = XInternAtom (display, "PASTED", False);
    XConvertSelection (display, XInternAtom (display, "CLIPBOARD", False), XInternAtom (display, target, False), property, requestor, CurrentTime);
    XFlush (display);

    std::optional<std::string> pasted;
    XEvent notify;
    if (pumpUntil ([&] { return XCheckTypedWindowEvent (display, requestor, SelectionNotify, &notify) != False; }, 5.0)
        && notify.xselection.property != None)
    {
        Atom type = None;
        int format = 0;
        unsigned long count = 0, remaining = 0;
        unsigned char* data = nullptr;
        XGetWindowProperty (display, requestor, property, 0, 65536, True, AnyPropertyType, &type, &format, &count, &remaining, &data);
        if (data != nullptr)
        {
            pasted = std::string (reinterpret_cast<const char*> (data), count);
            XFree (data);
        }
    }
    XDestroyWindow (display, requestor);
    return pasted;
}

namespace
{
// Another application pastes the copied file.
nlohmann::json checkClipboard (const PageDriver& page, Display* display, const juce::File& workFolder)
{
    const auto file = workFolder.getChildFile (juce::String::fromUTF8 ("K\xc3\xa4 #1.wav"));
    file.replaceWithText ("RIFF");

    nlohmann::json result;
    result["path"] = file.getFullPathName().toStdString();
    result["outcome"] = page.call ("__copyFileToClipboard__", { file.getFullPathName().toStdString() });

    for (const auto* target : { "text/uri-list", "x-special/gnome-copied-files", "UTF8_STRING" })
        if (const auto pasted = pasteFromClipboard (display, target, page.pumpUntil))
            result["pasted"][target] = *pasted;
    return result;
}

/** A drop target as file managers, hosts and text editors implement one (XDND version 5): it
    accepts every position with the copy action and, on a drop, fetches the first of the types
    it wants that is offered, otherwise the first type offered. It notes the actions the source
    offers (its XdndActionList) and suggests (in each XdndPosition).
*/
class XdndDropTarget
{
public:
    XdndDropTarget (Display* displayIn, int x, int y, std::vector<std::string> wantedTypes)
        : display (displayIn), wants (std::move (wantedTypes))
    {
        XSetWindowAttributes attributes {};
        attributes.override_redirect = True;
        window = XCreateWindow (display, DefaultRootWindow (display), x, y, 200, 200, 0, CopyFromParent, InputOutput, CopyFromParent,
                                CWOverrideRedirect, &attributes);
        const long version = 5;
        XChangeProperty (display, window, atom ("XdndAware"), XA_ATOM, 32, PropModeReplace, reinterpret_cast<const unsigned char*> (&version), 1);
        XMapRaised (display, window);
        XSync (display, False);
    }

    ~XdndDropTarget() { XDestroyWindow (display, window); }

    XdndDropTarget (const XdndDropTarget&) = delete;
    XdndDropTarget& operator= (const XdndDropTarget&) = delete;

    void processEvents()
    {
        while (XPending (display) > 0)
        {
            XEvent event;
            XNextEvent (display, &event);
            if (event.type == ClientMessage && event.xclient.window == window)
                handleMessage (event.xclient);
            else if (event.type == SelectionNotify && event.xselection.requestor == window)
                finishDrop (event.xselection);
        }
    }

    bool entered = false;
    int enters = 0;
    bool left = false;
    std::vector<std::string> offeredTypes;
    std::vector<std::vector<std::string>> typesOfEachEnter;
    std::optional<std::string> droppedType;
    std::optional<std::string> droppedData;
    std::vector<std::string> offeredActions;
    std::vector<std::string> suggestedActions;

private:
    Atom atom (const char* name) const { return XInternAtom (display, name, False); }

    void handleMessage (const XClientMessageEvent& message)
    {
        source = static_cast<Window> (message.data.l[0]);
        if (message.message_type == atom ("XdndEnter"))
        {
            entered = true;
            ++enters;
            readOfferedTypes (message);
            typesOfEachEnter.push_back (offeredTypes);
        }
        else if (message.message_type == atom ("XdndPosition"))
        {
            const auto suggested = nameOf (static_cast<Atom> (message.data.l[4]));
            if (std::find (suggestedActions.begin(), suggestedActions.end(), suggested) == suggestedActions.end())
                suggestedActions.push_back (suggested);
            offeredActions = namesOf (propertyAtoms (source, "XdndActionList"));
            send (atom ("XdndStatus"), { static_cast<long> (window), 1, 0, 0, static_cast<long> (atom ("XdndActionCopy")) });
        }
        else if (message.message_type == atom ("XdndLeave"))
        {
            left = true;
        }
        else if (message.message_type == atom ("XdndDrop"))
        {
            const auto firstWanted = std::find_first_of (wants.begin(), wants.end(), offeredTypes.begin(), offeredTypes.end());
            const auto wanted = firstWanted != wants.end() ? *firstWanted : offeredTypes.empty() ? std::string() : offeredTypes.front();
            droppedType = wanted;
            XConvertSelection (display, atom ("XdndSelection"), atom (wanted.c_str()), atom ("DROPPED"), window, static_cast<Time> (message.data.l[2]));
            XFlush (display);
        }
    }

    std::vector<Atom> propertyAtoms (Window owner, const char* property) const
    {
        std::vector<Atom> atoms;
        Atom type = None;
        int format = 0;
        unsigned long count = 0, remaining = 0;
        unsigned char* data = nullptr;
        XGetWindowProperty (display, owner, atom (property), 0, 1024, False, XA_ATOM, &type, &format, &count, &remaining, &data);
        if (data != nullptr)
        {
            const auto* list = reinterpret_cast<const Atom*> (data);
            atoms.assign (list, list + count);
            XFree (data);
        }
        return atoms;
    }

    std::string nameOf (Atom value) const
    {
        std::string text;
        if (value == None)
            return text;
        if (auto* name = XGetAtomName (display, value))
        {
            text = name;
            XFree (name);
        }
        return text;
    }

    std::vector<std::string> namesOf (const std::vector<Atom>& atoms) const
    {
        std::vector<std::string> names;
        for (const auto value : atoms)
            names.push_back (nameOf (value));
        return names;
    }

    void readOfferedTypes (const XClientMessageEvent& message)
    {
        std::vector<Atom> types;
        if ((message.data.l[1] & 1) != 0)
        {
            types = propertyAtoms (source, "XdndTypeList");
        }
        else
        {
            for (int i = 2; i < 5; ++i)
                if (message.data.l[i] != None)
                    types.push_back (static_cast<Atom> (message.data.l[i]));
        }
        offeredTypes = namesOf (types);
    }

    void finishDrop (const XSelectionEvent& notify)
    {
        std::string data;
        if (notify.property != None)
        {
            Atom type = None;
            int format = 0;
            unsigned long count = 0, remaining = 0;
            unsigned char* bytes = nullptr;
            XGetWindowProperty (display, window, notify.property, 0, 65536, True, AnyPropertyType, &type, &format, &count, &remaining, &bytes);
            if (bytes != nullptr)
            {
                data.assign (reinterpret_cast<const char*> (bytes), count);
                XFree (bytes);
            }
        }
        droppedData = data;
        send (atom ("XdndFinished"), { static_cast<long> (window), notify.property != None ? 1 : 0, static_cast<long> (atom ("XdndActionCopy")), 0, 0 });
    }

    void send (Atom type, std::initializer_list<long> values)
    {
        XClientMessageEvent message {};
        message.type = ClientMessage;
        message.display = display;
        message.window = source;
        message.message_type = type;
        message.format = 32;
        int i = 0;
        for (const auto value : values)
            message.data.l[i++] = value;
        XSendEvent (display, source, False, NoEventMask, reinterpret_cast<XEvent*> (&message));
        XFlush (display);
    }

    Display* display;
    std::vector<std::string> wants;
    Window window = None;
    Window source = None;
};

/** How one drag out of the page goes: what is dragged, where the page asks for it (see the
    page's armDrag), whether Escape cancels it over the target and which types the target asks
    for (a file manager's or a host's: a file, else text; a text editor's: text only). */
struct DragCase
{
    nlohmann::json request;
    std::string label;
    std::string from = "mousedown";
    bool cancel = false;
    std::vector<std::string> targetWants { "text/uri-list", "UTF8_STRING" };
};

// Each drag presses somewhere else: presses at one place in quick succession are a double click
// to the page, from which it begins no drag of its own.
int pressOffset (int drag)
{
    return (drag % 8) * 12 - 42;
}

/** One drag out of the page: the page is armed, the pointer pressed on the page, moved onto the
    drop target until the target sees the drag, then released there (or Escape pressed). */
nlohmann::json dragOnce (juce::AudioProcessorEditor& editor, const PageDriver& page, Display* display, const DragCase& drag, int index)
{
    const auto& label = drag.label;
    const auto cancel = drag.cancel;
    nlohmann::json result { { "label", label }, { "from", drag.from }, { "armed", page.call ("armDrag", { drag.request, label, drag.from }) } };

    const auto bounds = editor.getScreenBounds();
    const auto screen = DefaultScreen (display);
    XdndDropTarget target (display, bounds.getRight() + 40, bounds.getY() + 40, drag.targetWants);

    // A drag that was dropped may still be ending (its source holds the pointer until then);
    // the next press waits until the pointer is free.
    result["pointerFree"] = page.pumpUntil ([&] {
        if (XGrabPointer (display, DefaultRootWindow (display), False, 0, GrabModeAsync, GrabModeAsync, None, None, CurrentTime) != GrabSuccess)
            return false;
        XUngrabPointer (display, CurrentTime);
        XSync (display, False);
        return true;
    }, 10.0);

    XTestFakeMotionEvent (display, screen, bounds.getCentreX() + pressOffset (index), bounds.getCentreY(), CurrentTime);
    XTestFakeButtonEvent (display, 1, True, CurrentTime);
    XSync (display, False);

    // The drag starts once the page's call has gone through the plug-in to the view's process;
    // the pointer keeps moving over the target until the target sees it.
    int step = 0;
    result["entered"] = page.pumpUntil ([&] {
        XTestFakeMotionEvent (display, screen, bounds.getRight() + 100 + (step++ % 2), bounds.getY() + 100, CurrentTime);
        XFlush (display);
        target.processEvents();
        return target.entered;
    }, 10.0);

    if (cancel)
    {
        const auto escape = XKeysymToKeycode (display, XK_Escape);
        XTestFakeKeyEvent (display, escape, True, CurrentTime);
        XTestFakeKeyEvent (display, escape, False, CurrentTime);
    }
    XTestFakeButtonEvent (display, 1, False, CurrentTime);
    XSync (display, False);

    const auto settled = [&] {
        target.processEvents();
        const auto state = page.appState();
        return state.contains ("dragResult") && state["dragResult"].value ("label", "") == label
            && (cancel || target.droppedData.has_value());
    };
    result["settled"] = page.pumpUntil (settled, 10.0);
    result["dragResult"] = page.appState().value ("dragResult", nlohmann::json::object()).value ("outcome", nlohmann::json());
    result["offeredTypes"] = target.offeredTypes;
    result["left"] = target.left;
    result["enters"] = target.enters;
    result["typesOfEachEnter"] = target.typesOfEachEnter;
    result["offeredActions"] = target.offeredActions;
    result["suggestedActions"] = target.suggestedActions;
    if (target.droppedType)
        result["droppedType"] = *target.droppedType;
    if (target.droppedData)
        result["droppedData"] = *target.droppedData;
    return result;
}

nlohmann::json checkDrags (juce::AudioProcessorEditor& editor, const PageDriver& page, Display* display, const juce::File& workFolder)
{
    const auto file = workFolder.getChildFile (juce::String::fromUTF8 ("d \xc3\xa9.wav"));
    file.replaceWithText ("RIFF");
    const auto path = file.getFullPathName().toStdString();

    nlohmann::json results = nlohmann::json::array();
    const nlohmann::json withData { { "filePath", path }, { "customData", "{\"s\":7}" } };
    int index = 0;
    for (const auto& drag : { DragCase { { { "text", "Kl\xc3\xa4nge" } }, "text" },
                              DragCase { withData, "data+file" },
                              DragCase { { { "filePath", path } }, "file" },
                              DragCase { { { "customData", "{\"s\":8}" } }, "cancel", "mousedown", true },
                              DragCase { { { "text", "after" } }, "after" },
                              // The page's own drag of an element begins too; only ours may reach the target.
                              DragCase { withData, "from dragstart", "dragstart" },
                              DragCase { withData, "from a press on a draggable element", "draggable" },
                              DragCase { { { "text", "after the page's own" } }, "after the page's own" },
                              // Drop targets that take text only get the page's data as UTF-8 text.
                              DragCase { withData, "data+file onto text", "mousedown", false, { "text/plain;charset=utf-8" } },
                              DragCase { { { "customData", "{\"s\":9,\"t\":\"Kl\xc3\xa4nge\\n\"}\n" } }, "data onto text", "mousedown", false, { "UTF8_STRING" } } })
        results.push_back (dragOnce (editor, page, display, drag, index++));
    return results;
}
} // namespace

nlohmann::json runDesktopChecks (juce::AudioProcessorEditor& editor, const PageDriver& page, const juce::File& workFolder)
{
    const DisplayConnection display (XOpenDisplay (nullptr));
    if (display == nullptr)
        throw std::runtime_error ("cannot open the X display");

    nlohmann::json results;
    results["windowSizes"] = checkWindowSizes (editor, page, display.get());
    results["keys"] = checkKeys (editor, page, display.get());
    results["clipboard"] = checkClipboard (page, display.get(), workFolder);
    results["drags"] = checkDrags (editor, page, display.get(), workFolder);
    return results;
}

} // namespace revura::host
