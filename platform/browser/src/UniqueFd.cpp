/*
 * Closes the descriptor currently held, if there is one, before taking ownership of the new one.
 */
#include "revura/browser/UniqueFd.h"

#include <unistd.h>

namespace revura::browser
{

void UniqueFd::reset (int fd) noexcept
{
    if (descriptor >= 0)
        ::close (descriptor);
    descriptor = fd;
}

} // namespace revura::browser
