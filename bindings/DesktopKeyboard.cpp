/*
 * Holds one key poster for the module, destroyed at JUCE shutdown.
 */
#include "DesktopKeyboard.h"

namespace revura::bindings
{

JUCE_IMPLEMENT_SINGLETON (DesktopKeyboard)

DesktopKeyboard::~DesktopKeyboard()
{
    clearSingletonInstance();
}

} // namespace revura::bindings
