#pragma once

namespace revura::gear
{

/** Owns an operating-system handle (a file descriptor here) and closes it exactly once.

    A holder that handed its handle to another owner with release() closes nothing. Move-only.
    Threads: one thread at a time.
*/
class OwnedHandle
{
public:
    OwnedHandle() noexcept = default;
    explicit OwnedHandle (int handle) noexcept : owned (true), handle (handle) {}
    ~OwnedHandle() { closeOwnedHandle (*this); }

    OwnedHandle (OwnedHandle&& other) noexcept : owned (other.owned), handle (other.handle) { other.owned = false; }
    OwnedHandle& operator= (OwnedHandle&& other) noexcept;
    OwnedHandle (const OwnedHandle&) = delete;
    OwnedHandle& operator= (const OwnedHandle&) = delete;

    bool ownsHandle() const noexcept { return owned; }
    int get() const noexcept { return handle; }

    /** Gives the handle to the caller; this holder then owns nothing. */
    int release() noexcept
    {
        owned = false;
        return handle;
    }

    /** Closes the handle if the holder owns one: it owns nothing first, so a second call closes
        nothing; a failing close is ignored, since nothing could be done about it. */
    friend void closeOwnedHandle (OwnedHandle& holder) noexcept;

private:
    bool owned = false;
    int handle = -1;
};

} // namespace revura::gear
