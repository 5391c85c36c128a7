// revura-webview-helper: shows the plug-in's page in a GtkPlug and talks to the plug-in over the
// channel descriptor it was started with. GTK and WebKit live only in this program so that the
// plug-in never loads them into the host.

#include "HelperChannel.h"
#include "PageWindow.h"

#include <charconv>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <memory>
#include <gtk/gtk.h>
#include <optional>
#include <string_view>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
struct Arguments
{
    int channelFd = -1;
    pid_t parentPid = -1;
};

template <typename Number>
std::optional<Number> parseNumber (std::string_view text)
{
    Number value {};
    const auto [end, error] = std::from_chars (text.data(), text.data() + text.size(), value);

    if (error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

std::optional<Arguments> parseArguments (int argc, char** argv)
{
    Arguments arguments;

    for (int i = 1; i < argc; ++i)
    {
        const std::string_view argument (argv[i]);

        if (argument.starts_with ("--channel-fd="))
        {
            const auto fd = parseNumber<int> (argument.substr (13));
            if (! fd || *fd < 0)
                return std::nullopt;
            arguments.channelFd = *fd;
        }
        else if (argument.starts_with ("--parent-pid="))
        {
            const auto pid = parseNumber<pid_t> (argument.substr (13));
            if (! pid || *pid <= 0)
                return std::nullopt;
            arguments.parentPid = *pid;
        }
        else
        {
            return std::nullopt;
        }
    }

    if (arguments.channelFd < 0 || arguments.parentPid <= 0)
        return std::nullopt;
    return arguments;
}

bool isStreamSocket (int fd)
{
    struct stat info {};
    return ::fstat (fd, &info) == 0 && S_ISSOCK (info.st_mode);
}

// WebKit starts its own processes; they must not inherit the channel, or the plug-in would
// not see end-of-stream when this process dies.
void prepareChannel (int fd)
{
    ::fcntl (fd, F_SETFD, FD_CLOEXEC);
    ::fcntl (fd, F_SETFL, ::fcntl (fd, F_GETFL) | O_NONBLOCK);
}
} // namespace

int main (int argc, char** argv)
{
    const auto arguments = parseArguments (argc, argv);

    if (! arguments)
    {
        std::fprintf (stderr, "usage: revura-webview-helper --channel-fd=N --parent-pid=PID\n");
        return 2;
    }

    // Never outlive the plug-in: die with the thread that started us, and check that it had not
    // already gone before the request took effect.
    ::prctl (PR_SET_PDEATHSIG, SIGKILL);
    if (::getppid() != arguments->parentPid)
        return 3;

    if (! isStreamSocket (arguments->channelFd))
    {
        std::fprintf (stderr, "revura-webview-helper: descriptor %d is not the channel\n", arguments->channelFd);
        return 2;
    }

    std::signal (SIGPIPE, SIG_IGN);
    prepareChannel (arguments->channelFd);

    int exitCode = 0;
    std::unique_ptr<revura::webview::PageWindow> page;

    // Commands are handled only once the main loop runs, when the page exists.
    revura::webview::HelperChannel channel (
        arguments->channelFd,
        [&page] (revura::browser::Command&& command) { page->handle (std::move (command)); },
        [] { gtk_main_quit(); });

    // XEmbed is X11 only.
    gdk_set_allowed_backends ("x11");

    if (! gtk_init_check (nullptr, nullptr))
    {
        channel.log (revura::browser::HelperLogLevel::error, "cannot open the X11 display");
        return 4;
    }

    page = std::make_unique<revura::webview::PageWindow> (channel, [&exitCode] {
        exitCode = 1;
        gtk_main_quit();
    });

    gtk_main();

    // The window goes before the channel: tearing the view down may still emit signals that send.
    page.reset();
    return exitCode;
}
