/*
 * Checks that OwnedHandle closes a POSIX descriptor at most once, and that a released or
 * moved-from holder closes nothing while a destroyed owner closes its descriptor.
 */
#include <gear/OwnedHandle.h>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

namespace revura::gear
{
namespace
{

// F_GETFD fails only on a descriptor that is not open.
bool isOpen (int descriptor) { return ::fcntl (descriptor, F_GETFD) != -1; }

TEST (OwnedHandleTest, closes_once_even_when_closed_twice)
{
    int pipeEnds[2];
    ASSERT_EQ (::pipe (pipeEnds), 0);
    ::close (pipeEnds[1]);

    OwnedHandle holder (pipeEnds[0]);
    closeOwnedHandle (holder);
    EXPECT_FALSE (holder.ownsHandle());
    EXPECT_FALSE (isOpen (pipeEnds[0]));

    // The number is free again; whatever opens next may get it and must survive a second close.
    const int reused = ::open ("/dev/null", O_RDONLY | O_CLOEXEC);
    // POSIX hands out the lowest free number, so /dev/null reuses the one just closed; a second
    // close through the holder must leave it open.
    ASSERT_EQ (reused, pipeEnds[0]);
    closeOwnedHandle (holder);
    EXPECT_TRUE (isOpen (reused));
    ::close (reused);
}

TEST (OwnedHandleTest, a_released_or_moved_from_holder_closes_nothing)
{
    const int descriptor = ::open ("/dev/null", O_RDONLY | O_CLOEXEC);
    {
        OwnedHandle first (descriptor);
        OwnedHandle second (std::move (first));
        EXPECT_FALSE (first.ownsHandle());
        EXPECT_EQ (second.release(), descriptor);
    }
    EXPECT_TRUE (isOpen (descriptor));
    {
        OwnedHandle owner (descriptor);
    }
    EXPECT_FALSE (isOpen (descriptor));
}

} // namespace
} // namespace revura::gear
