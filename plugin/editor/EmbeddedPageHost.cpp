#include "EmbeddedPageHost.h"

#include "XErrorTrap.h"

namespace revura
{

// The page takes the keyboard focus (JUCE gives it the X focus while this component has it),
// and the page's window may size itself only through the editor.
EmbeddedPageHost::EmbeddedPageHost (std::uint64_t pageWindow)
    : juce::XEmbedComponent (static_cast<unsigned long> (pageWindow), true, false),
      window (pageWindow)
{
}

// Focus requests about a window that is not viewable (yet, or any more) fail in the server;
// the trap keeps those failures here.
void EmbeddedPageHost::focusGained (FocusChangeType cause)
{
    const XErrorTrap trap;
    juce::XEmbedComponent::focusGained (cause);
}

void EmbeddedPageHost::focusLost (FocusChangeType cause)
{
    const XErrorTrap trap;
    juce::XEmbedComponent::focusLost (cause);
}

void EmbeddedPageHost::broughtToFront()
{
    const XErrorTrap trap;
    juce::XEmbedComponent::broughtToFront();
}

} // namespace revura
