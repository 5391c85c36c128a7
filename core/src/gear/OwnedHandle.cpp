/*
 * Moves and closes an owned descriptor. A move copies the flag and the handle, then clears the
 * source's flag so the source closes nothing.
 */
#include "OwnedHandle.h"

#include <unistd.h>

namespace revura::gear
{

OwnedHandle& OwnedHandle::operator= (OwnedHandle&& other) noexcept
{
    // A self-move would otherwise close the handle it keeps.
    if (this != &other)
    {
        closeOwnedHandle (*this);
        owned = other.owned;
        handle = other.handle;
        other.owned = false;
    }
    return *this;
}

void closeOwnedHandle (OwnedHandle& holder) noexcept
{
    if (! holder.owned)
        return;
    holder.owned = false;
    ::close (holder.handle);
}

} // namespace revura::gear
