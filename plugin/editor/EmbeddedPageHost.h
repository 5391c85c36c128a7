#pragma once

#include <juce_gui_extra/juce_gui_extra.h>

#include <cstdint>

namespace revura
{

/** Shows the page's window (the helper's GtkPlug) inside the editor through XEmbed.

    The page's window belongs to the helper process and can vanish at any moment (the helper
    crashed or was killed), so every X request made about it runs inside an XErrorTrap. The
    component traps what it does by itself (the focus messages and raising); its owner traps
    constructing it (which takes the window in), moving or sizing it, and deleting it (which
    gives the window back), since those run in JUCE's base class around this one.
    JUCE's XEmbed host cannot let go of a window and take another, so one is made per page window.

    @code
    const XErrorTrap trap;
    pageHost = std::make_unique<EmbeddedPageHost> (window);
    addAndMakeVisible (pageHost.get(), -1);
    @endcode

    Threads: message thread only.
*/
class EmbeddedPageHost final : public juce::XEmbedComponent
{
public:
    explicit EmbeddedPageHost (std::uint64_t pageWindow);

    std::uint64_t pageWindow() const noexcept { return window; }

    void focusGained (FocusChangeType cause) override;
    void focusLost (FocusChangeType cause) override;
    void broughtToFront() override;

private:
    const std::uint64_t window;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (EmbeddedPageHost)
};

} // namespace revura
