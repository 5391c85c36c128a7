// The desktop layer against a real X server (the test's own Xvfb when no DISPLAY is set), with
// real X clients: one that pastes from the clipboard, one that owns windows and receives keys,
// and a stand-in clipboard manager.
#include "ScopedEnvironment.h"
#include "XvfbDisplay.h"

#include <gtest/gtest.h>

#include "revura/desktop/FileUri.h"
#include "revura/desktop/WindowsKeyCodes.h"
#include "revura/desktop/X11ClipboardOwner.h"
#include "revura/desktop/X11KeyPoster.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>

#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <poll.h>
#include <thread>
#include <vector>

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

// The X keysym name of each Windows virtual-key code that has one, from the Windows names (in
// the comments); every other code, and what is out of range, must give no keysym. The keysyms
// come from X's own name table, so a wrong constant in the product's table shows here.
struct NamedKey
{
    int virtualKey;
    const char* keysymName;
};

constexpr NamedKey namedKeys[] {
    { 0x03, "Cancel" },              // VK_CANCEL
    { 0x08, "BackSpace" },           // VK_BACK
    { 0x09, "Tab" },                 // VK_TAB
    { 0x0c, "Clear" },               // VK_CLEAR
    { 0x0d, "Return" },              // VK_RETURN
    { 0x10, "Shift_L" },             // VK_SHIFT
    { 0x11, "Control_L" },           // VK_CONTROL
    { 0x12, "Alt_L" },               // VK_MENU
    { 0x13, "Pause" },               // VK_PAUSE
    { 0x14, "Caps_Lock" },           // VK_CAPITAL
    { 0x19, "Kanji" },               // VK_KANJI
    { 0x1b, "Escape" },              // VK_ESCAPE
    { 0x1c, "Henkan" },              // VK_CONVERT
    { 0x1d, "Muhenkan" },            // VK_NONCONVERT
    { 0x1f, "Mode_switch" },         // VK_MODECHANGE
    { 0x20, "space" },               // VK_SPACE
    { 0x21, "Prior" },               // VK_PRIOR
    { 0x22, "Next" },                // VK_NEXT
    { 0x23, "End" },                 // VK_END
    { 0x24, "Home" },                // VK_HOME
    { 0x25, "Left" },                // VK_LEFT
    { 0x26, "Up" },                  // VK_UP
    { 0x27, "Right" },               // VK_RIGHT
    { 0x28, "Down" },                // VK_DOWN
    { 0x29, "Select" },              // VK_SELECT
    { 0x2a, "Print" },               // VK_PRINT
    { 0x2b, "Execute" },             // VK_EXECUTE
    { 0x2c, "Print" },               // VK_SNAPSHOT
    { 0x2d, "Insert" },              // VK_INSERT
    { 0x2e, "Delete" },              // VK_DELETE
    { 0x2f, "Help" },                // VK_HELP
    { 0x30, "0" }, { 0x31, "1" }, { 0x32, "2" }, { 0x33, "3" }, { 0x34, "4" },
    { 0x35, "5" }, { 0x36, "6" }, { 0x37, "7" }, { 0x38, "8" }, { 0x39, "9" },
    { 0x41, "a" }, { 0x42, "b" }, { 0x43, "c" }, { 0x44, "d" }, { 0x45, "e" }, { 0x46, "f" }, { 0x47, "g" },
    { 0x48, "h" }, { 0x49, "i" }, { 0x4a, "j" }, { 0x4b, "k" }, { 0x4c, "l" }, { 0x4d, "m" }, { 0x4e, "n" },
    { 0x4f, "o" }, { 0x50, "p" }, { 0x51, "q" }, { 0x52, "r" }, { 0x53, "s" }, { 0x54, "t" }, { 0x55, "u" },
    { 0x56, "v" }, { 0x57, "w" }, { 0x58, "x" }, { 0x59, "y" }, { 0x5a, "z" },
    { 0x5b, "Super_L" },             // VK_LWIN
    { 0x5c, "Super_R" },             // VK_RWIN
    { 0x5d, "Menu" },                // VK_APPS
    { 0x5f, "XF86Sleep" },           // VK_SLEEP
    { 0x60, "KP_0" }, { 0x61, "KP_1" }, { 0x62, "KP_2" }, { 0x63, "KP_3" }, { 0x64, "KP_4" }, // VK_NUMPAD0...
    { 0x65, "KP_5" }, { 0x66, "KP_6" }, { 0x67, "KP_7" }, { 0x68, "KP_8" }, { 0x69, "KP_9" },
    { 0x6a, "KP_Multiply" },         // VK_MULTIPLY
    { 0x6b, "KP_Add" },              // VK_ADD
    { 0x6c, "KP_Separator" },        // VK_SEPARATOR
    { 0x6d, "KP_Subtract" },         // VK_SUBTRACT
    { 0x6e, "KP_Decimal" },          // VK_DECIMAL
    { 0x6f, "KP_Divide" },           // VK_DIVIDE
    { 0x70, "F1" }, { 0x71, "F2" }, { 0x72, "F3" }, { 0x73, "F4" }, { 0x74, "F5" }, { 0x75, "F6" },
    { 0x76, "F7" }, { 0x77, "F8" }, { 0x78, "F9" }, { 0x79, "F10" }, { 0x7a, "F11" }, { 0x7b, "F12" },
    { 0x7c, "F13" }, { 0x7d, "F14" }, { 0x7e, "F15" }, { 0x7f, "F16" }, { 0x80, "F17" }, { 0x81, "F18" },
    { 0x82, "F19" }, { 0x83, "F20" }, { 0x84, "F21" }, { 0x85, "F22" }, { 0x86, "F23" }, { 0x87, "F24" },
    { 0x90, "Num_Lock" },            // VK_NUMLOCK
    { 0x91, "Scroll_Lock" },         // VK_SCROLL
    { 0xa0, "Shift_L" },             // VK_LSHIFT
    { 0xa1, "Shift_R" },             // VK_RSHIFT
    { 0xa2, "Control_L" },           // VK_LCONTROL
    { 0xa3, "Control_R" },           // VK_RCONTROL
    { 0xa4, "Alt_L" },               // VK_LMENU
    { 0xa5, "Alt_R" },               // VK_RMENU
    { 0xa6, "XF86Back" },            // VK_BROWSER_BACK
    { 0xa7, "XF86Forward" },         // VK_BROWSER_FORWARD
    { 0xa8, "XF86Refresh" },         // VK_BROWSER_REFRESH
    { 0xa9, "XF86Stop" },            // VK_BROWSER_STOP
    { 0xaa, "XF86Search" },          // VK_BROWSER_SEARCH
    { 0xab, "XF86Favorites" },       // VK_BROWSER_FAVORITES
    { 0xac, "XF86HomePage" },        // VK_BROWSER_HOME
    { 0xad, "XF86AudioMute" },       // VK_VOLUME_MUTE
    { 0xae, "XF86AudioLowerVolume" }, // VK_VOLUME_DOWN
    { 0xaf, "XF86AudioRaiseVolume" }, // VK_VOLUME_UP
    { 0xb0, "XF86AudioNext" },       // VK_MEDIA_NEXT_TRACK
    { 0xb1, "XF86AudioPrev" },       // VK_MEDIA_PREV_TRACK
    { 0xb2, "XF86AudioStop" },       // VK_MEDIA_STOP
    { 0xb3, "XF86AudioPlay" },       // VK_MEDIA_PLAY_PAUSE
    { 0xb4, "XF86Mail" },            // VK_LAUNCH_MAIL
    { 0xb5, "XF86AudioMedia" },      // VK_LAUNCH_MEDIA_SELECT
    { 0xb6, "XF86MyComputer" },      // VK_LAUNCH_APP1
    { 0xb7, "XF86Calculator" },      // VK_LAUNCH_APP2
    { 0xba, "semicolon" },           // VK_OEM_1
    { 0xbb, "equal" },               // VK_OEM_PLUS
    { 0xbc, "comma" },               // VK_OEM_COMMA
    { 0xbd, "minus" },               // VK_OEM_MINUS
    { 0xbe, "period" },              // VK_OEM_PERIOD
    { 0xbf, "slash" },               // VK_OEM_2
    { 0xc0, "grave" },               // VK_OEM_3
    { 0xdb, "bracketleft" },         // VK_OEM_4
    { 0xdc, "backslash" },           // VK_OEM_5
    { 0xdd, "bracketright" },        // VK_OEM_6
    { 0xde, "apostrophe" },          // VK_OEM_7
    { 0xe2, "less" },                // VK_OEM_102
    { 0xf6, "3270_Attn" },           // VK_ATTN
    { 0xf7, "3270_CursorSelect" },   // VK_CRSEL
    { 0xf8, "3270_ExSelect" },       // VK_EXSEL
    { 0xf9, "3270_EraseEOF" },       // VK_EREOF
    { 0xfa, "3270_Play" },           // VK_PLAY
    { 0xfd, "3270_PA1" },            // VK_PA1
    { 0xfe, "Clear" },               // VK_OEM_CLEAR
};

TEST (WindowsKeyCodes, map_to_the_keysym_x_names_for_the_same_key)
{
    std::map<int, const char*> names;
    for (const auto& key : namedKeys)
        ASSERT_TRUE (names.emplace (key.virtualKey, key.keysymName).second) << "listed twice: " << key.virtualKey;

    for (int virtualKey = -1; virtualKey <= 0x100; ++virtualKey)
    {
        const auto named = names.find (virtualKey);
        const auto expected = named == names.end() ? NoSymbol : XStringToKeysym (named->second);
        ASSERT_TRUE (named == names.end() || expected != NoSymbol) << "X knows no keysym " << named->second;
        EXPECT_EQ (keysymForWindowsKey (virtualKey), expected) << std::hex << "virtual key 0x" << virtualKey;
    }
    for (const auto outOfRange : { -13, 0x10d, 0x7fffffff })
        EXPECT_EQ (keysymForWindowsKey (outOfRange), 0u) << outOfRange;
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

    /** A window that stands for the editor's inside one that stands for the host's, both
        taking key presses, mapped by the time this returns. */
    struct EditorInHost
    {
        Window host, editor;
    };

    EditorInHost makeEditorInHost() const
    {
        const auto host = makeWindow (DefaultRootWindow (client.get()), KeyPressMask);
        const auto editor = makeWindow (host, KeyPressMask);
        XSync (client.get(), False);
        return { host, editor };
    }

    /** The key presses waiting for the client's window, taken from its queue. */
    int keyPressesReceivedBy (Window window) const
    {
        XSync (client.get(), False);
        int received = 0;
        XEvent event;
        while (XCheckTypedWindowEvent (client.get(), window, KeyPress, &event))
            ++received;
        return received;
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
// sent by a client, whatever kind of key it is.
TEST_F (DesktopX11, a_key_press_reaches_the_window_and_its_parent)
{
    const auto [host, editor] = makeEditorInHost();

    X11KeyPoster poster;
    struct Case { int virtualKey; KeySym keysym; };
    for (const auto& c : { Case { 0x0d, XK_Return }, Case { 0x20, XK_space }, Case { 0x08, XK_BackSpace }, Case { 'Q', XK_q },
                           Case { 0x2e, XK_Delete }, Case { 0x22, XK_Page_Down }, Case { 0x65, XK_KP_5 }, Case { 0xbc, XK_comma },
                           Case { 0xa1, XK_Shift_R }, Case { 0x7b, XK_F12 } })
    {
        ASSERT_TRUE (poster.postKeyPress (editor, c.virtualKey));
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

// A page may send keys as fast as it likes: they all share the poster's one connection.
TEST_F (DesktopX11, every_key_goes_over_one_connection)
{
    const auto [host, editor] = makeEditorInHost();

    X11KeyPoster poster;
    EXPECT_EQ (poster.connectionsOpened(), 0);
    for (int i = 0; i < 200; ++i)
        ASSERT_TRUE (poster.postKeyPress (editor, 'A' + i % 26));
    EXPECT_EQ (poster.connectionsOpened(), 1);

    EXPECT_EQ (keyPressesReceivedBy (editor), 200);
}

TEST_F (DesktopX11, keys_from_several_threads_share_the_one_connection)
{
    const auto [host, editor] = makeEditorInHost();

    X11KeyPoster poster;
    std::atomic<int> sent { 0 };
    {
        std::vector<std::jthread> threads;
        for (int t = 0; t < 4; ++t)
            threads.emplace_back ([&] {
                for (int i = 0; i < 25; ++i)
                    sent += poster.postKeyPress (editor, 0x20) ? 1 : 0;
            });
    }
    EXPECT_EQ (sent.load(), 100);
    EXPECT_EQ (poster.connectionsOpened(), 1);

    EXPECT_EQ (keyPressesReceivedBy (editor), 100);
}

TEST_F (DesktopX11, keys_without_a_keysym_and_windows_that_are_gone_send_nothing)
{
    const auto [host, editor] = makeEditorInHost();

    X11KeyPoster poster;
    EXPECT_FALSE (poster.postKeyPress (editor, 0x07));
    EXPECT_FALSE (poster.postKeyPress (0, 0x20));

    const auto gone = makeWindow (DefaultRootWindow (client.get()), KeyPressMask);
    XDestroyWindow (client.get(), gone);
    XSync (client.get(), False);
    // The poster's error stays its own: the test's error counter sees nothing.
    EXPECT_FALSE (poster.postKeyPress (gone, 0x20));

    XSync (client.get(), False);
    XEvent event;
    EXPECT_FALSE (XCheckTypedWindowEvent (client.get(), editor, KeyPress, &event));
    EXPECT_FALSE (XCheckTypedWindowEvent (client.get(), host, KeyPress, &event));
}

// A window of a client on the display, and the client with it.
struct KeyTarget
{
    KeyTarget() : client (XOpenDisplay (nullptr))
    {
        if (client == nullptr)
            return;
        window = XCreateSimpleWindow (client.get(), DefaultRootWindow (client.get()), 0, 0, 50, 50, 0, 0, 0);
        XSelectInput (client.get(), window, KeyPressMask);
        XMapWindow (client.get(), window);
        XSync (client.get(), False);
    }

    bool receivedKey()
    {
        XSync (client.get(), False);
        XEvent event;
        return XCheckTypedWindowEvent (client.get(), window, KeyPress, &event);
    }

    DisplayConnection client;
    Window window = None;
};

// Xlib ends the process when a connection breaks unless told otherwise: the poster's connection
// must not take the host down with a display that goes away, and a display that comes back is
// used again.
TEST (X11KeyPosterConnection, the_process_outlives_the_x_server_and_keys_reach_the_next_one)
{
    // Between the two servers there is no display at all.
    const test::ScopedEnvironment noDisplay ("DISPLAY", std::nullopt);
    X11KeyPoster poster;
    Window lostWindow = None;
    {
        XvfbDisplay display (XvfbDisplay::Server::own);
        if (! display.isAvailable())
            GTEST_SKIP() << "no X display: " << display.problem();
        KeyTarget target;
        ASSERT_NE (target.client, nullptr);
        ASSERT_TRUE (poster.postKeyPress (target.window, 0x20));
        EXPECT_TRUE (target.receivedKey());
        lostWindow = target.window;
        // The test's own client goes first: Xlib's default handling applies to it.
    }

    EXPECT_FALSE (poster.postKeyPress (lostWindow, 0x20));
    EXPECT_FALSE (poster.postKeyPress (lostWindow, 0x0d));

    XvfbDisplay next (XvfbDisplay::Server::own);
    ASSERT_TRUE (next.isAvailable()) << next.problem();
    KeyTarget target;
    ASSERT_NE (target.client, nullptr);
    EXPECT_TRUE (poster.postKeyPress (target.window, 0x20));
    EXPECT_TRUE (target.receivedKey());
    EXPECT_EQ (poster.connectionsOpened(), 2);
}

TEST (X11ClipboardOwnerConnection, the_process_outlives_the_x_server)
{
    const test::ScopedEnvironment noDisplay ("DISPLAY", std::nullopt);
    std::unique_ptr<X11ClipboardOwner> owner;
    {
        XvfbDisplay display (XvfbDisplay::Server::own);
        if (! display.isAvailable())
            GTEST_SKIP() << "no X display: " << display.problem();
        owner = X11ClipboardOwner::open();
        ASSERT_NE (owner, nullptr);
        ASSERT_TRUE (owner->offerFile ("/tmp/a.wav"));
        EXPECT_FALSE (owner->isConnectionLost());
    }

    // Serving requests is what notices first, when the descriptor reports the end.
    owner->processPendingEvents();
    EXPECT_TRUE (owner->isConnectionLost());
    EXPECT_FALSE (owner->offerFile ("/tmp/b.wav"));
    EXPECT_FALSE (owner->handOverToClipboardManager (std::chrono::milliseconds (100)));
    owner.reset();
    EXPECT_EQ (X11ClipboardOwner::open(), nullptr);
}

} // namespace
} // namespace revura::desktop
