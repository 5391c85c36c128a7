#pragma once

#include <cstdint>

struct _XDisplay;

namespace revura::browser::testing
{

/** A bare X11 window that embeds a client window the way an XEmbed embedder does (reparent and
    map), standing in for the editor's `juce::XEmbedComponent` in tests.
*/
class XEmbedTestHost
{
public:
    XEmbedTestHost (std::uint64_t clientWindow, int width, int height);
    ~XEmbedTestHost();

    XEmbedTestHost (const XEmbedTestHost&) = delete;
    XEmbedTestHost& operator= (const XEmbedTestHost&) = delete;

    bool isValid() const noexcept { return display != nullptr && window != 0; }
    std::uint64_t windowId() const noexcept { return window; }

    /** True when the client is now a child of our window and mapped. */
    bool clientIsEmbedded() const;

    /** Resizes the client as an embedder does when its own bounds change. */
    void resizeClient (int width, int height);

private:
    ::_XDisplay* display = nullptr;
    std::uint64_t window = 0;
    std::uint64_t client = 0;
};

} // namespace revura::browser::testing
