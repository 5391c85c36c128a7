// A file the page copies is pasted by another application through the X server, with no
// plug-in window open: the clipboard's owner is served on the message thread's event loop.
#include "PageCallHarness.h"
#include "XvfbDisplay.h"

#include <gtest/gtest.h>

#include "revura/desktop/FileUri.h"

#include <X11/Xlib.h>

#include <memory>

namespace revura
{
namespace
{
using browser::testing::XvfbDisplay;
using test::ProcessorWithViews;

struct DisplayCloser
{
    void operator() (Display* display) const { XCloseDisplay (display); }
};

TEST (ClipboardPageFunction, a_copied_file_is_pasted_elsewhere_without_an_editor)
{
    // The module's clipboard owner lives until JUCE shuts down, after the tests: so does the
    // display, one of its own so that no other test takes the clipboard meanwhile.
    static const XvfbDisplay display (XvfbDisplay::Server::own);
    if (! display.isAvailable())
        GTEST_SKIP() << "no X display: " << display.problem();

    ProcessorWithViews test;
    test.openView();
    ASSERT_EQ (test.processor().getActiveEditor(), nullptr);

    const auto folder = test::makeTemporaryFolder();
    const auto file = folder.getChildFile (juce::String::fromUTF8 ("Kl\xc3\xa4nge #1.wav"));
    ASSERT_TRUE (file.replaceWithText ("RIFF"));
    const auto path = file.getFullPathName().toStdString();

    test.call ("__copyFileToClipboard__", { path });
    EXPECT_EQ (ProcessorWithViews::settlement (test.awaitSettled()), ProcessorWithViews::resolves (true));

    const std::unique_ptr<Display, DisplayCloser> client (XOpenDisplay (nullptr));
    ASSERT_NE (client, nullptr);
    const auto requestor = XCreateSimpleWindow (client.get(), DefaultRootWindow (client.get()), 0, 0, 1, 1, 0, 0, 0);
    const auto property = XInternAtom (client.get(), "PASTED", False);
    XConvertSelection (client.get(), XInternAtom (client.get(), "CLIPBOARD", False), XInternAtom (client.get(), "text/uri-list", False),
                       property, requestor, CurrentTime);
    XFlush (client.get());

    XEvent notify;
    ASSERT_TRUE (test::runMessageLoopUntil ([&] { return XCheckTypedWindowEvent (client.get(), requestor, SelectionNotify, &notify) != False; }));
    ASSERT_NE (notify.xselection.property, static_cast<Atom> (None));

    Atom type = None;
    int format = 0;
    unsigned long count = 0, remaining = 0;
    unsigned char* data = nullptr;
    XGetWindowProperty (client.get(), requestor, property, 0, 65536, True, AnyPropertyType, &type, &format, &count, &remaining, &data);
    ASSERT_NE (data, nullptr);
    EXPECT_EQ (std::string (reinterpret_cast<const char*> (data), count), desktop::fileUriFor (path) + "\r\n");
    XFree (data);

    // A folder is not a file to copy.
    test.call ("__copyFileToClipboard__", { folder.getFullPathName().toStdString() });
    EXPECT_EQ (ProcessorWithViews::settlement (test.awaitSettled()), ProcessorWithViews::resolves (false));
    folder.deleteRecursively();
}

} // namespace
} // namespace revura
