/*
 * Owns the CLIPBOARD selection for one file on a private display connection and a never-mapped 1x1
 * window. offerFile stores the path and its URI, takes ownership at a server timestamp got from a
 * property change, and confirms it with XGetSelectionOwner. Incoming SelectionRequest events go
 * through dispatch and answer to convert, which writes the requested form onto the requestor's
 * property, MULTIPLE included. A SelectionClear clears owning. handOverToClipboardManager sends
 * SAVE_TARGETS and serves the manager's requests until it replies or the time runs out.
 */
#include "revura/desktop/X11ClipboardOwner.h"

#include "X11Connection.h"
#include "X11ErrorTrap.h"
#include "revura/desktop/FileUri.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <poll.h>
#include <vector>

namespace revura::desktop
{

/** The display connection, the hidden window and the content; serves the selection requests. */
struct X11ClipboardOwner::Connection
{
    // The window is never mapped, so it stays hidden; PropertyChangeMask lets serverTime see the
    // PropertyNotify events of its own property changes.
    explicit Connection (std::unique_ptr<X11Connection> connectionIn) : connection (std::move (connectionIn)), display (connection->display())
    {
        window = XCreateSimpleWindow (display, DefaultRootWindow (display), 0, 0, 1, 1, 0, 0, 0);
        XSelectInput (display, window, PropertyChangeMask);
    }

    ~Connection()
    {
        // Runs before the members are destroyed, so the display is still open when the window
        // goes.
        XDestroyWindow (display, window);
    }

    Connection (const Connection&) = delete;
    Connection& operator= (const Connection&) = delete;

    // With False the atom is created when the server does not know it yet, so the custom names
    // below always get an atom.
    Atom atom (const char* name) const { return XInternAtom (display, name, False); }

    // A server time for the ownership, from a property change of our own window (a selection
    // owned since CurrentTime cannot tell stale requests from new ones).
    // The sync makes sure the change's event is queued, so nothing here waits on a server that
    // may have gone away (CurrentTime then).
    Time serverTime()
    {
        XChangeProperty (display, window, ownProperty, XA_STRING, 8, PropModeAppend, nullptr, 0);
        XSync (display, False);
        XEvent event;
        // Does not block: when no matching event is queued it returns CurrentTime, and other
        // events stay queued for processPendingEvents.
        if (! XCheckWindowEvent (display, window, PropertyChangeMask, &event))
            return CurrentTime;
        return event.xproperty.time;
    }

    // The same list is advertised through TARGETS and named in SAVE_TARGETS, so both always offer
    // the same content.
    std::vector<Atom> contentTargets() const { return { uriList, gnomeCopiedFiles, utf8String, plainText }; }

    // Every other event, such as a leftover PropertyNotify, is dropped here.
    void dispatch (XEvent& event)
    {
        if (event.type == SelectionRequest)
            answer (event.xselectionrequest);
        else if (event.type == SelectionClear && event.xselectionclear.selection == clipboard)
            owning = false;
    }

    // A reply whose property stays None tells the requestor the conversion was refused.
    void answer (const XSelectionRequestEvent& request)
    {
        XSelectionEvent reply {};
        reply.type = SelectionNotify;
        reply.display = display;
        reply.requestor = request.requestor;
        reply.selection = request.selection;
        reply.target = request.target;
        reply.time = request.time;
        reply.property = None;

        // Clients older than ICCCM 2 name no property: the target's name is used.
        const auto property = request.property != None ? request.property : request.target;
        // Requests stamped before the current ownership began are refused; e.g. ownedSince 5000
        // and request time 4990 is stale. With ownedSince at CurrentTime (zero) every request
        // counts as current.
        const bool current = request.time == CurrentTime || request.time >= ownedSince;

        // The requestor may vanish at any moment.
        X11ErrorTrap trap (display);
        if (request.selection == clipboard && owning && current && convert (request.requestor, request.target, property))
            reply.property = property;
        // A reply is sent even on refusal, since the requestor waits for a SelectionNotify.
        XSendEvent (display, request.requestor, False, NoEventMask, reinterpret_cast<XEvent*> (&reply));
        // Syncs while the trap is installed, so an error from a vanished requestor lands in the
        // trap; the answer does not depend on it.
        trap.failed();
    }

    bool convert (Window requestor, Atom target, Atom property)
    {
        if (target == targets)
        {
            auto list = contentTargets();
            // TARGETS, MULTIPLE and TIMESTAMP go first, followed by the four content targets:
            // seven atoms in all.
            list.insert (list.begin(), { targets, multiple, timestamp });
            XChangeProperty (display, requestor, property, XA_ATOM, 32, PropModeReplace,
                             reinterpret_cast<const unsigned char*> (list.data()), static_cast<int> (list.size()));
            return true;
        }
        if (target == timestamp)
        {
            // Format-32 property data is passed to Xlib as an array of long, hence the copy into a
            // long.
            const long time = static_cast<long> (ownedSince);
            XChangeProperty (display, requestor, property, XA_INTEGER, 32, PropModeReplace, reinterpret_cast<const unsigned char*> (&time), 1);
            return true;
        }
        if (target == multiple)
            return convertMultiple (requestor, property);

        std::string data;
        if (target == uriList)
            data = uri + "\r\n";
        else if (target == gnomeCopiedFiles)
            data = "copy\n" + uri;
        else if (target == utf8String || target == plainText)
            data = path;
        else
            return false;

        // The property's type is the target atom itself, in 8-bit format.
        XChangeProperty (display, requestor, property, target, 8, PropModeReplace,
                         reinterpret_cast<const unsigned char*> (data.data()), static_cast<int> (data.size()));
        return true;
    }

    // MULTIPLE: the requestor's property holds (target, property) pairs; each pair is converted,
    // and a pair that cannot be has its property replaced by None.
    bool convertMultiple (Window requestor, Atom property)
    {
        Atom type = None;
        int format = 0;
        unsigned long count = 0, remaining = 0;
        unsigned char* data = nullptr;
        // The length is counted in 32-bit units, so at most 1024 atoms (512 pairs) are read; the
        // property is left in place, because the answer is written back to it.
        if (XGetWindowProperty (display, requestor, property, 0, 1024, False, AnyPropertyType, &type, &format, &count, &remaining, &data) != Success
            || data == nullptr)
            return false;

        std::vector<Atom> pairs;
        if (format == 32)
        {
            const auto* atoms = reinterpret_cast<const Atom*> (data);
            // An odd trailing atom is dropped (5 atoms give 2 pairs); data in another format
            // leaves no pairs, and an empty ATOM_PAIR list is written back.
            pairs.assign (atoms, atoms + count - count % 2);
        }
        XFree (data);

        // A nested MULTIPLE and a pair without a property are refused outright, which also stops
        // any recursion through convert.
        for (std::size_t i = 0; i + 1 < pairs.size(); i += 2)
            if (pairs[i] == multiple || pairs[i + 1] == None || ! convert (requestor, pairs[i], pairs[i + 1]))
                pairs[i + 1] = None;

        // Writes the pairs back with every refused pair's property set to None; the MULTIPLE
        // request itself succeeds in every case.
        XChangeProperty (display, requestor, property, atomPair, 32, PropModeReplace,
                         reinterpret_cast<const unsigned char*> (pairs.data()), static_cast<int> (pairs.size()));
        return true;
    }

    // Declared first, so it is destroyed last, after the window has gone in the destructor.
    const std::unique_ptr<X11Connection> connection;
    Display* const display;
    Window window = None;

    // These initialisers call atom(), which uses display: they must stay declared after display.
    const Atom clipboard = atom ("CLIPBOARD");
    const Atom targets = atom ("TARGETS");
    const Atom multiple = atom ("MULTIPLE");
    const Atom timestamp = atom ("TIMESTAMP");
    const Atom atomPair = atom ("ATOM_PAIR");
    const Atom uriList = atom ("text/uri-list");
    const Atom gnomeCopiedFiles = atom ("x-special/gnome-copied-files");
    const Atom utf8String = atom ("UTF8_STRING");
    const Atom plainText = atom ("text/plain;charset=utf-8");
    const Atom clipboardManager = atom ("CLIPBOARD_MANAGER");
    const Atom saveTargets = atom ("SAVE_TARGETS");
    // Only serverTime writes this property, and only to get a timestamp; saveList carries the
    // parameter of the SAVE_TARGETS request.
    const Atom ownProperty = atom ("REVURA_CLIPBOARD");
    const Atom saveList = atom ("REVURA_SAVE_TARGETS");

    // Set by offerFile, cleared when another client takes CLIPBOARD; convert answers only while it
    // is true.
    bool owning = false;
    Time ownedSince = CurrentTime;
    std::string path;
    std::string uri;
};

X11ClipboardOwner::X11ClipboardOwner (std::unique_ptr<Connection> connectionIn) : connection (std::move (connectionIn)) {}

X11ClipboardOwner::~X11ClipboardOwner() = default;

std::unique_ptr<X11ClipboardOwner> X11ClipboardOwner::open()
{
    auto connection = X11Connection::open();
    if (connection == nullptr)
        return nullptr;
    // The constructor is private, so make_unique cannot reach it; open returns null whenever
    // X11Connection::open does.
    return std::unique_ptr<X11ClipboardOwner> (new X11ClipboardOwner (std::make_unique<Connection> (std::move (connection))));
}

bool X11ClipboardOwner::offerFile (const std::string& absolutePath)
{
    // The path and URI are stored before ownership is taken, so the requests served at the end of
    // this call already see the new content.
    auto& c = *connection;
    c.path = absolutePath;
    c.uri = fileUriFor (absolutePath);

    const auto now = c.serverTime();
    XSetSelectionOwner (c.display, c.clipboard, c.window, now);
    // XSetSelectionOwner reports nothing; the server ignores it when the timestamp is older than
    // the selection's last change, so ownership is read back.
    c.owning = XGetSelectionOwner (c.display, c.clipboard) == c.window;
    c.ownedSince = now;

    // The round trips above may have queued requests that the descriptor no longer announces.
    processPendingEvents();
    return c.owning;
}

bool X11ClipboardOwner::ownsClipboard() const noexcept
{
    return connection->owning;
}

int X11ClipboardOwner::connectionFd() const noexcept
{
    // After a server loss this descriptor is the eventfd that surviveServerLoss puts in the
    // socket's place, which never becomes readable.
    return ConnectionNumber (connection->display);
}

bool X11ClipboardOwner::isConnectionLost() const noexcept
{
    return connection->connection->isLost();
}

void X11ClipboardOwner::processPendingEvents()
{
    // The loss is checked before each event: once lost, Xlib returns from every call at once, and
    // the loop must stop instead of spinning.
    while (! isConnectionLost() && XPending (connection->display) > 0)
    {
        XEvent event;
        XNextEvent (connection->display, &event);
        connection->dispatch (event);
    }
}

bool X11ClipboardOwner::handOverToClipboardManager (std::chrono::milliseconds timeout)
{
    auto& c = *connection;
    // Without ownership, a live connection and a running manager (an owner of CLIPBOARD_MANAGER),
    // nothing could be saved.
    if (! c.owning || isConnectionLost() || XGetSelectionOwner (c.display, c.clipboardManager) == None)
        return false;

    // The targets worth keeping; the manager asks for them (one by one or through MULTIPLE).
    const auto now = c.serverTime();
    const auto keep = c.contentTargets();
    // The manager reads this list from our window as the SAVE_TARGETS parameter, then requests
    // each target through CLIPBOARD, and dispatch answers those requests.
    XChangeProperty (c.display, c.window, c.saveList, XA_ATOM, 32, PropModeReplace,
                     reinterpret_cast<const unsigned char*> (keep.data()), static_cast<int> (keep.size()));
    XConvertSelection (c.display, c.clipboardManager, c.saveTargets, c.saveList, c.window, now);
    // Flushes so the request reaches the server before poll starts waiting.
    XFlush (c.display);

    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;)
    {
        while (! isConnectionLost() && XPending (c.display) > 0)
        {
            XEvent event;
            XNextEvent (c.display, &event);
            // The manager's reply ends the wait; a property of None means it declined to save.
            if (event.type == SelectionNotify && event.xselection.selection == c.clipboardManager && event.xselection.target == c.saveTargets)
                return event.xselection.property != None;
            // Everything else goes through dispatch, including the manager's own requests for the
            // content.
            c.dispatch (event);
        }

        // Truncating to milliseconds turns a remainder below 1 ms into 0, which ends the wait
        // instead of polling with a zero timeout.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds> (deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0 || isConnectionLost())
            return false;
        // Wakes when the connection is readable or the time left has run out; the loop then drains
        // events and checks the deadline again.
        pollfd descriptor { ConnectionNumber (c.display), POLLIN, 0 };
        ::poll (&descriptor, 1, static_cast<int> (left.count()));
    }
}

} // namespace revura::desktop
