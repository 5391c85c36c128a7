/*
 * Holds at most one descriptor, -1 meaning none; a move hands the number over through release,
 * leaving the source at -1.
 */
#pragma once

#include <utility>

namespace revura::browser
{

/** Owns one file descriptor and closes it when destroyed. Movable, not copyable. */
class UniqueFd
{
public:
    UniqueFd() noexcept = default;
    explicit UniqueFd (int fd) noexcept : descriptor (fd) {}
    ~UniqueFd() { reset(); }

    UniqueFd (UniqueFd&& other) noexcept : descriptor (other.release()) {}
    UniqueFd& operator= (UniqueFd&& other) noexcept
    {
        // Guards self-move, where release would clear this object's own number before reset
        // receives it.
        if (this != &other)
            reset (other.release());
        return *this;
    }

    UniqueFd (const UniqueFd&) = delete;
    UniqueFd& operator= (const UniqueFd&) = delete;

    int get() const noexcept { return descriptor; }
    // Any negative value counts as empty, so a failed call's -1 can be wrapped directly and
    // tested, as with the fcntl results in BrowserProcess.cpp.
    bool isValid() const noexcept { return descriptor >= 0; }
    explicit operator bool() const noexcept { return isValid(); }

    // Gives up ownership without closing; the caller must close the returned number.
    int release() noexcept { return std::exchange (descriptor, -1); }
    void reset (int fd = -1) noexcept;

private:
    int descriptor = -1;
};

} // namespace revura::browser
