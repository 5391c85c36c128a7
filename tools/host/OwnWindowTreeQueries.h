#pragma once

namespace revura::host
{

/** Lets this host's own JUCE outlive windows of other clients that vanish while it looks at them.

    JUCE asks the server for the window tree above the window that has the keyboard focus
    whenever one of its windows gains or loses the focus or is raised. That window may belong to
    any other client (another application, another host on the display, a plug-in's helper) and
    be destroyed between JUCE's two requests; the query then fails, which JUCE reads as "no such
    window", but the error also reaches the process's handler, and Xlib's default one would end
    the host, whatever the plug-in under test did. After this call the error of exactly that
    failed query of the host's own JUCE connection is answered here; every other error, of any
    request and any connection (the plug-ins' above all), goes on to the handler in force.

    Creates JUCE's window system of this program if there is none yet. Threads: the message thread.
*/
void toleratePeerQueriesAboutVanishedWindows();

} // namespace revura::host
