// revura-with-xsettings COMMAND [ARGUMENT...]
//
// Runs the command while this process is the X settings manager (XSETTINGS) of the display in
// DISPLAY, offering the theme name and the window scaling factor, as the settings daemon of every
// desktop does. Without one, JUCE asks `/usr/bin/gsettings` for both, forking the plug-in's
// message thread up to three times per editor; under AddressSanitizer such a child can hang for
// ever on an allocator lock another thread held at the fork, before it gets to exec. The suite's
// virtual display is given a settings manager so that the editors it opens never fork.
//
// Exit status: the command's; 127 when the display or the settings cannot be had.

#include <X11/Xlib.h>

#include <bit>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <vector>

extern char** environ;

namespace
{
/** The settings property: a header, then each setting's type, name, serial and value, every
    field in this machine's byte order and padded to four bytes. */
class SettingsWriter
{
public:
    SettingsWriter()
    {
        bytes.push_back (std::endian::native == std::endian::little ? LSBFirst : MSBFirst);
        bytes.resize (4);
        card32 (0); // serial
        card32 (0); // settings, counted below
    }

    void integer (const std::string& name, std::int32_t value)
    {
        start (0, name);
        card32 (static_cast<std::uint32_t> (value));
    }

    void text (const std::string& name, const std::string& value)
    {
        start (1, name);
        card32 (static_cast<std::uint32_t> (value.size()));
        padded (value);
    }

    const std::vector<unsigned char>& finish()
    {
        std::memcpy (bytes.data() + 8, &count, sizeof count);
        return bytes;
    }

private:
    void start (unsigned char type, const std::string& name)
    {
        ++count;
        bytes.push_back (type);
        bytes.push_back (0);
        const auto length = static_cast<std::uint16_t> (name.size());
        bytes.insert (bytes.end(), reinterpret_cast<const unsigned char*> (&length), reinterpret_cast<const unsigned char*> (&length) + 2);
        padded (name);
        card32 (0); // last change
    }

    void card32 (std::uint32_t value)
    {
        bytes.insert (bytes.end(), reinterpret_cast<const unsigned char*> (&value), reinterpret_cast<const unsigned char*> (&value) + 4);
    }

    void padded (const std::string& text)
    {
        bytes.insert (bytes.end(), text.begin(), text.end());
        bytes.resize ((bytes.size() + 3) / 4 * 4);
    }

    std::vector<unsigned char> bytes;
    std::uint32_t count = 0;
};

bool becomeSettingsManager (Display* display)
{
    const auto screen = DefaultScreen (display);
    const auto root = RootWindow (display, screen);
    const auto window = XCreateSimpleWindow (display, root, 0, 0, 1, 1, 0, 0, 0);
    const auto selection = XInternAtom (display, ("_XSETTINGS_S" + std::to_string (screen)).c_str(), False);
    const auto settings = XInternAtom (display, "_XSETTINGS_SETTINGS", False);

    if (XGetSelectionOwner (display, selection) != None)
        return true; // the display has a settings manager of its own

    SettingsWriter writer;
    writer.text ("Net/ThemeName", "Adwaita");
    writer.integer ("Gdk/WindowScalingFactor", 1);
    const auto& property = writer.finish();
    XChangeProperty (display, window, settings, settings, 8, PropModeReplace, property.data(), static_cast<int> (property.size()));
    XSetSelectionOwner (display, selection, window, CurrentTime);
    if (XGetSelectionOwner (display, selection) != window)
        return false;

    XClientMessageEvent announcement {};
    announcement.type = ClientMessage;
    announcement.window = root;
    announcement.message_type = XInternAtom (display, "MANAGER", False);
    announcement.format = 32;
    announcement.data.l[0] = CurrentTime;
    announcement.data.l[1] = static_cast<long> (selection);
    announcement.data.l[2] = static_cast<long> (window);
    XSendEvent (display, root, False, StructureNotifyMask, reinterpret_cast<XEvent*> (&announcement));
    XSync (display, False);
    return true;
}
} // namespace

int main (int argc, char** argv)
{
    if (argc < 2)
    {
        std::fprintf (stderr, "usage: revura-with-xsettings COMMAND [ARGUMENT...]\n");
        return 2;
    }

    auto* display = XOpenDisplay (nullptr);
    if (display == nullptr)
    {
        std::fprintf (stderr, "revura-with-xsettings: cannot open the display\n");
        return 127;
    }
    ::fcntl (ConnectionNumber (display), F_SETFD, FD_CLOEXEC);

    if (! becomeSettingsManager (display))
    {
        std::fprintf (stderr, "revura-with-xsettings: another client took the display's settings\n");
        return 127;
    }

    // The connection stays open while the command runs: the settings last as long as it does.
    pid_t command = -1;
    if (const auto error = ::posix_spawnp (&command, argv[1], nullptr, nullptr, argv + 1, environ); error != 0)
    {
        std::fprintf (stderr, "revura-with-xsettings: cannot start %s: %s\n", argv[1], std::strerror (error));
        return 127;
    }

    int status = 0;
    while (::waitpid (command, &status, 0) < 0 && errno == EINTR)
    {
    }
    XCloseDisplay (display);
    return WIFEXITED (status) ? WEXITSTATUS (status) : 128 + WTERMSIG (status);
}
