#pragma once

#include <chrono>
#include <memory>
#include <string>

namespace revura::desktop
{

/** Puts a file on the desktop's clipboard (the X11 CLIPBOARD selection) the way file managers
    copy one, and serves it to every application that pastes.

    The owner has a display connection and a hidden window of its own. Pasting applications ask
    it for the content; it answers with the file as `text/uri-list` (a percent-encoded file://
    URI), `x-special/gnome-copied-files` ("copy" and the URI), and the path as `UTF8_STRING` and
    `text/plain;charset=utf-8` (also through `MULTIPLE`). Requests are answered only while
    `processPendingEvents` runs: call it whenever `connectionFd` is readable, and after each
    call of this class. When another application takes the clipboard, the file is dropped.

    The X server going away does not end the process: the owner is then lost (see
    isConnectionLost) and does nothing more.

    A selection dies with its owner, so before the owner goes, `handOverToClipboardManager` lets
    a running clipboard manager (SAVE_TARGETS) copy the content; a paste then still works.

    @code
    auto owner = X11ClipboardOwner::open();   // null without a display
    owner->offerFile ("/home/me/a.wav");
    registerFd (owner->connectionFd(), [&] { owner->processPendingEvents(); });
    ...
    owner->handOverToClipboardManager (std::chrono::milliseconds (1000));
    @endcode

    Threads: one thread (the message thread), including the destructor.
*/
class X11ClipboardOwner
{
public:
    /** A new owner on the default display; null when no display can be opened. */
    static std::unique_ptr<X11ClipboardOwner> open();
    ~X11ClipboardOwner();

    X11ClipboardOwner (const X11ClipboardOwner&) = delete;
    X11ClipboardOwner& operator= (const X11ClipboardOwner&) = delete;

    /** Takes the clipboard with this file (an absolute path, UTF-8). False when the X server did
        not make this owner the clipboard's owner. */
    bool offerFile (const std::string& absolutePath);

    /** Whether this owner still holds the clipboard (no other application took it since). */
    bool ownsClipboard() const noexcept;

    int connectionFd() const noexcept;

    /** Whether the X server went away: the owner then does nothing more (the process lives
        on); stop watching its descriptor and open a new owner to copy again. */
    bool isConnectionLost() const noexcept;

    /** Answers every request that has arrived; never blocks. */
    void processPendingEvents();

    /** Asks the clipboard manager, if one runs, to copy the content, serving its requests until
        it confirms or `timeout` passes. True when the manager confirmed. */
    bool handOverToClipboardManager (std::chrono::milliseconds timeout);

private:
    struct Connection;
    explicit X11ClipboardOwner (std::unique_ptr<Connection> connection);

    std::unique_ptr<Connection> connection;
};

} // namespace revura::desktop
