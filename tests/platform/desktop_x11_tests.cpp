// The desktop layer against a real X server (the test's own Xvfb when no DISPLAY is set), with
// real X clients: one that pastes from the clipboard, one that owns windows and receives keys,
// and a stand-in clipboard manager.
#include "XvfbDisplay.h"

#include <gtest/gtest.h>

#include "revura/desktop/FileUri.h"
#include "revura/desktop/WindowsKeyCodes.h"
#include "revura/desktop/X11ClipboardOwner.h"
#include "revura/desktop/X11KeyPoster.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>

#include <chrono>
#include <memory>
#include <optional>
#include <poll.h>
#include <thread>

namespace revura::desktop
{
namespace
{
using browser::testing::XvfbDisplay;

TEST (FileUri, every_byte_but_unreserved_ones_and_slashes_is_percent_encoded)
{
    EXPECT_EQ (fileUriFor ("/tmp/a.wav"), "file:///tmp/a.wav");
    EXPECT_EQ (fileUriFor ("/tmp/a b/\xc3\xa9-_.~x.wav"), "file:///tmp/a%20b/%C3%A9-_.~x.wav");
    EXPECT_EQ (fileUriFor ("/x/%#?&+;=\"'\\\n"), "file:///x/%25%23%3F%26%2B%3B%3D%22%27%5C%0A");
}

TEST (WindowsKeyCodes, named_keys_letters_digits_and_function_keys_have_keysyms)
{
    struct Case { int virtualKey; unsigned long keysym; };
    for (const auto& c : { Case { 0x20, XK_space }, Case { 0x08, XK_BackSpace }, Case { 0x0d, XK_Return }, Case { 0x09, XK_Tab },
                           Case { 0x1b, XK_Escape }, Case { 0x25, XK_Left }, Case { 0x26, XK_Up }, Case { 0x27, XK_Right },
                           Case { 0x28, XK_Down }, Case { 0x70, XK_F1 }, Case { 0x7b, XK_F12 }, Case { 'A', XK_a }, Case { 'Z', XK_z },
                           Case { '0', XK_0 }, Case { '9', XK_9 },
                           // Everything else is not sent.
                           Case { 0x2e, 0 }, Case { 0x7c, 0 }, Case { 'a', 0 }, Case { 0, 0 }, Case { -13, 0 }, Case { 0x10d, 0 } })
        EXPECT_EQ (keysymForWindowsKey (c.virtualKey), c.keysym) << c.virtualKey;
}

struct DisplayCloser
{
    void operator() (Display* display) const { XCloseDisplay (display); }
};
using DisplayConnection = std::unique_ptr<Display, DisplayCloser>;

// Errors of the test's own clients are failures: nothing here may provoke one.
int otherErrors = 0;
int countError (Display*, XErrorEvent*)
{
    ++otherErrors;
    return 0;
}

class DesktopX11 : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        // The stand-in clipboard manager runs its connection on a thread of its own.
        XInitThreads();
        // The clipboard is the display's: other tests must not take it meanwhile.
        display = std::make_unique<XvfbDisplay> (XvfbDisplay::Server::own);
    }
    static void TearDownTestSuite() { display.reset(); }

    void SetUp() override
    {
        if (! display->isAvailable())
            GTEST_SKIP() << "no X display: " << display->problem();
        client.reset (XOpenDisplay (nullptr));
        ASSERT_NE (client, nullptr);
        otherErrors = 0;
        previousHandler = XSetErrorHandler (countError);
    }

    void TearDown() override
    {
        if (client != nullptr)
        {
            XSync (client.get(), False);
            EXPECT_EQ (otherErrors, 0);
            XSetErrorHandler (previousHandler);
        }
    }

    Atom atom (const char* name) const { return XInternAtom (client.get(), name, False); }

    Window makeWindow (Window parent, long eventMask) const
    {
        const auto window = XCreateSimpleWindow (client.get(), parent, 0, 0, 50, 50, 0, 0, 0);
        XSelectInput (client.get(), window, eventMask);
        XMapWindow (client.get(), window);
        return window;
    }

    /** Waits for an event of this type on the client's window, serving the owner meanwhile. */
    std::optional<XEvent> awaitEvent (Window window, int type, X11ClipboardOwner* owner = nullptr) const
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (5);
        while (std::chrono::steady_clock::now() < deadline)
        {
            if (owner != nullptr)
                owner->processPendingEvents();
            XEvent event;
            if (XCheckTypedWindowEvent (client.get(), window, type, &event))
                return event;

            pollfd descriptors[2] = { { ConnectionNumber (client.get()), POLLIN, 0 }, { owner != nullptr ? owner->connectionFd() : -1, POLLIN, 0 } };
            ::poll (descriptors, 2, 20);
        }
        return std::nullopt;
    }

    struct Pasted
    {
        Atom type = None;
        std::string data;
    };

    /** What a pasting application gets for `target`; nullopt when the owner refused it. */
    std::optional<Pasted> paste (X11ClipboardOwner& owner, Atom target, Window requestor = None) const
    {
        if (requestor == None)
            requestor = makeWindow (DefaultRootWindow (client.get()), PropertyChangeMask);
        const auto property = atom ("PASTED");
        XConvertSelection (client.get(), atom ("CLIPBOARD"), target, property, requestor, CurrentTime);
        XFlush (client.get());

        const auto notify = awaitEvent (requestor, SelectionNotify, &owner);
        if (! notify || notify->xselection.property == None)
            return std::nullopt;
        return readProperty (requestor, property);
    }

    Pasted readProperty (Window window, Atom property) const
    {
        Pasted pasted;
        int format = 0;
        unsigned long count = 0, remaining = 0;
        unsigned char* data = nullptr;
        XGetWindowProperty (client.get(), window, property, 0, 65536, True, AnyPropertyType, &pasted.type, &format, &count, &remaining, &data);
        if (data != nullptr)
        {
            const auto bytes = format == 32 ? count * sizeof (long) : count * static_cast<unsigned long> (format / 8);
            pasted.data.assign (reinterpret_cast<const char*> (data), bytes);
            XFree (data);
        }
        return pasted;
    }

    std::vector<Atom> atomsIn (const Pasted& pasted) const
    {
        const auto* begin = reinterpret_cast<const long*> (pasted.data.data());
        return { begin, begin + pasted.data.size() / sizeof (long) };
    }

    static inline std::unique_ptr<XvfbDisplay> display;
    DisplayConnection client;
    XErrorHandler previousHandler = nullptr;
};

const std::string nonAsciiPath = "/tmp/Revura Kl\xc3\xa4nge/snare #1 (100%).wav";

TEST_F (DesktopX11, a_pasting_application_gets_the_file_in_every_offered_format)
{
    auto owner = X11ClipboardOwner::open();
    ASSERT_NE (owner, nullptr);
    ASSERT_TRUE (owner->offerFile (nonAsciiPath));
    EXPECT_TRUE (owner->ownsClipboard());

    const auto uri = std::string ("file:///tmp/Revura%20Kl%C3%A4nge/snare%20%231%20%28100%25%29.wav");
    struct Case { const char* target; std::string data; };
    for (const auto& c : { Case { "text/uri-list", uri + "\r\n" },
                           Case { "x-special/gnome-copied-files", "copy\n" + uri },
                           Case { "UTF8_STRING", nonAsciiPath },
                           Case { "text/plain;charset=utf-8", nonAsciiPath } })
    {
        const auto pasted = paste (*owner, atom (c.target));
        ASSERT_TRUE (pasted.has_value()) << c.target;
        EXPECT_EQ (pasted->type, atom (c.target)) << c.target;
        EXPECT_EQ (pasted->data, c.data) << c.target;
    }

    const auto targets = paste (*owner, atom ("TARGETS"));
    ASSERT_TRUE (targets.has_value());
    EXPECT_EQ (targets->type, XA_ATOM);
    EXPECT_EQ (atomsIn (*targets), (std::vector<Atom> { atom ("TARGETS"), atom ("MULTIPLE"), atom ("TIMESTAMP"), atom ("text/uri-list"),
                                                        atom ("x-special/gnome-copied-files"), atom ("UTF8_STRING"), atom ("text/plain;charset=utf-8") }));

    EXPECT_FALSE (paste (*owner, atom ("image/png")).has_value());
}

TEST_F (DesktopX11, several_formats_are_pasted_at_once_through_multiple)
{
    auto owner = X11ClipboardOwner::open();
    ASSERT_NE (owner, nullptr);
    ASSERT_TRUE (owner->offerFile ("/tmp/a.wav"));

    const auto requestor = makeWindow (DefaultRootWindow (client.get()), PropertyChangeMask);
    const Atom pairs[] = { atom ("text/uri-list"), atom ("FIRST"), atom ("image/png"), atom ("SECOND"), atom ("UTF8_STRING"), atom ("THIRD") };
    XChangeProperty (client.get(), requestor, atom ("PASTED"), atom ("ATOM_PAIR"), 32, PropModeReplace, reinterpret_cast<const unsigned char*> (pairs), 6);
    const auto answered = paste (*owner, atom ("MULTIPLE"), requestor);

    ASSERT_TRUE (answered.has_value());
    EXPECT_EQ (atomsIn (*answered), (std::vector<Atom> { pairs[0], pairs[1], pairs[2], None, pairs[4], pairs[5] }));
    EXPECT_EQ (readProperty (requestor, atom ("FIRST")).data, "file:///tmp/a.wav\r\n");
    EXPECT_EQ (readProperty (requestor, atom ("THIRD")).data, "/tmp/a.wav");
}

TEST_F (DesktopX11, another_application_copying_takes_the_clipboard_over)
{
    auto owner = X11ClipboardOwner::open();
    ASSERT_NE (owner, nullptr);
    ASSERT_TRUE (owner->offerFile ("/tmp/a.wav"));

    const auto other = makeWindow (DefaultRootWindow (client.get()), NoEventMask);
    XSetSelectionOwner (client.get(), atom ("CLIPBOARD"), other, CurrentTime);
    XSync (client.get(), False);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (5);
    while (owner->ownsClipboard() && std::chrono::steady_clock::now() < deadline)
    {
        pollfd descriptor { owner->connectionFd(), POLLIN, 0 };
        ::poll (&descriptor, 1, 20);
        owner->processPendingEvents();
    }
    EXPECT_FALSE (owner->ownsClipboard());

    // Taking it back works.
    EXPECT_TRUE (owner->offerFile ("/tmp/b.wav"));
    EXPECT_EQ (paste (*owner, atom ("UTF8_STRING"))->data, "/tmp/b.wav");
}

// A clipboard manager as freedesktop.org's clipboard-manager convention describes one: it owns
// CLIPBOARD_MANAGER; asked for SAVE_TARGETS, it copies the listed targets from the clipboard's
// owner, then confirms. It runs on its own connection and thread, as a separate program would.
TEST_F (DesktopX11, the_file_is_handed_to_a_clipboard_manager_and_pastes_after_the_owner_is_gone)
{
    DisplayConnection managerConnection (XOpenDisplay (nullptr));
    ASSERT_NE (managerConnection, nullptr);
    auto* manager = managerConnection.get();
    const auto managerWindow = XCreateSimpleWindow (manager, DefaultRootWindow (manager), 0, 0, 1, 1, 0, 0, 0);
    XSelectInput (manager, managerWindow, PropertyChangeMask);
    XSetSelectionOwner (manager, XInternAtom (manager, "CLIPBOARD_MANAGER", False), managerWindow, CurrentTime);
    XSync (manager, False);

    std::string saved;
    std::thread managerThread ([&] {
        const auto uriList = XInternAtom (manager, "text/uri-list", False);
        const auto copied = XInternAtom (manager, "SAVED", False);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (10);
        while (std::chrono::steady_clock::now() < deadline)
        {
            XEvent event;
            if (! XPending (manager))
            {
                pollfd descriptor { ConnectionNumber (manager), POLLIN, 0 };
                ::poll (&descriptor, 1, 20);
                continue;
            }
            XNextEvent (manager, &event);
            if (event.type != SelectionRequest)
                continue;

            const auto request = event.xselectionrequest;
            XConvertSelection (manager, XInternAtom (manager, "CLIPBOARD", False), uriList, copied, managerWindow, CurrentTime);
            XEvent notify;
            XIfEvent (manager, &notify, [] (Display*, XEvent* e, XPointer) -> Bool { return e->type == SelectionNotify; }, nullptr);
            Atom type = None;
            int format = 0;
            unsigned long count = 0, remaining = 0;
            unsigned char* data = nullptr;
            XGetWindowProperty (manager, managerWindow, copied, 0, 65536, True, AnyPropertyType, &type, &format, &count, &remaining, &data);
            if (data != nullptr)
            {
                saved.assign (reinterpret_cast<const char*> (data), count);
                XFree (data);
            }

            XSelectionEvent reply {};
            reply.type = SelectionNotify;
            reply.requestor = request.requestor;
            reply.selection = request.selection;
            reply.target = request.target;
            reply.property = request.property;
            reply.time = request.time;
            XSendEvent (manager, request.requestor, False, NoEventMask, reinterpret_cast<XEvent*> (&reply));
            XFlush (manager);
            return;
        }
    });

    {
        auto owner = X11ClipboardOwner::open();
        ASSERT_NE (owner, nullptr);
        ASSERT_TRUE (owner->offerFile (nonAsciiPath));
        EXPECT_TRUE (owner->handOverToClipboardManager (std::chrono::seconds (5)));
    }
    managerThread.join();
    EXPECT_EQ (saved, fileUriFor (nonAsciiPath) + "\r\n");
}

TEST_F (DesktopX11, without_a_clipboard_manager_the_hand_over_reports_failure_at_once)
{
    auto owner = X11ClipboardOwner::open();
    ASSERT_NE (owner, nullptr);
    ASSERT_TRUE (owner->offerFile ("/tmp/a.wav"));
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE (owner->handOverToClipboardManager (std::chrono::seconds (5)));
    EXPECT_LT (std::chrono::steady_clock::now() - start, std::chrono::seconds (1));
}

// The window stands for the editor's, its parent for the host's: both see the key, marked as
// sent by a client.
TEST_F (DesktopX11, a_key_press_reaches_the_window_and_its_parent)
{
    const auto host = makeWindow (DefaultRootWindow (client.get()), KeyPressMask);
    const auto editor = makeWindow (host, KeyPressMask);
    XSync (client.get(), False);

    struct Case { int virtualKey; KeySym keysym; };
    for (const auto& c : { Case { 0x0d, XK_Return }, Case { 0x20, XK_space }, Case { 0x08, XK_BackSpace }, Case { 'Q', XK_q } })
    {
        ASSERT_TRUE (postKeyPress (editor, c.virtualKey));
        for (const auto window : { editor, host })
        {
            const auto received = awaitEvent (window, KeyPress);
            ASSERT_TRUE (received.has_value()) << c.virtualKey;
            EXPECT_TRUE (received->xkey.send_event);
            EXPECT_EQ (received->xkey.keycode, XKeysymToKeycode (client.get(), c.keysym));
            EXPECT_EQ (received->xkey.window, window);
        }
    }
}

TEST_F (DesktopX11, keys_without_a_keysym_and_windows_that_are_gone_send_nothing)
{
    const auto host = makeWindow (DefaultRootWindow (client.get()), KeyPressMask);
    const auto editor = makeWindow (host, KeyPressMask);
    XSync (client.get(), False);

    EXPECT_FALSE (postKeyPress (editor, 0x2e));
    EXPECT_FALSE (postKeyPress (0, 0x20));

    const auto gone = makeWindow (DefaultRootWindow (client.get()), KeyPressMask);
    XDestroyWindow (client.get(), gone);
    XSync (client.get(), False);
    // The poster's error stays its own: the test's error counter sees nothing.
    EXPECT_FALSE (postKeyPress (gone, 0x20));

    XSync (client.get(), False);
    XEvent event;
    EXPECT_FALSE (XCheckTypedWindowEvent (client.get(), editor, KeyPress, &event));
    EXPECT_FALSE (XCheckTypedWindowEvent (client.get(), host, KeyPress, &event));
}

} // namespace
} // namespace revura::desktop
