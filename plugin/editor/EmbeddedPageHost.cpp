#include "EmbeddedPageHost.h"

#include "XErrorTrap.h"

namespace revura
{

// The page takes the keyboard focus (JUCE gives it the X focus while this component has it).
// The page's window is sized by the editor; JUCE is told to follow the window's own size only
// because that answers the window's configure events at once: otherwise JUCE posts a message per
// event that calls back into this component, and one still queued when the component is deleted
// (closing right after a resize) calls into freed memory.
EmbeddedPageHost::EmbeddedPageHost (std::uint64_t pageWindow)
    : juce::XEmbedComponent (static_cast<unsigned long> (pageWindow), true, true),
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
