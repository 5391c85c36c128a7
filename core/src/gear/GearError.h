#pragma once

#include <exception>
#include <stdexcept>
#include <string>

namespace revura::gear
{

/** A failure of the catalogue or discovery code: a message and, when it wraps another failure,
    that failure as its cause.

    what() is the outermost message only, which is what log lines and callers show; the cause is
    kept for callers that want the chain.
*/
class GearError : public std::runtime_error
{
public:
    explicit GearError (const std::string& message, std::exception_ptr cause = nullptr)
        : std::runtime_error (message), causeOfError (std::move (cause)) {}

    /** The wrapped failure, or null. */
    const std::exception_ptr& cause() const noexcept { return causeOfError; }

private:
    std::exception_ptr causeOfError;
};

/** A failure of decoding JSON: the JSON reader's own error (syntax, trailing characters, missing or
    duplicate field, invalid type or length), naming where in the document it lies. */
class DecodeError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

} // namespace revura::gear
