/*
 * Reads DISPLAY on each call and treats an unset variable and an empty one alike: no display
 * named.
 */
#include "revura/desktop/DisplayEnvironment.h"

#include <cstdlib>

namespace revura::desktop
{

bool isDisplayNamed() noexcept
{
    const char* name = std::getenv ("DISPLAY");
    return name != nullptr && *name != '\0';
}

} // namespace revura::desktop
