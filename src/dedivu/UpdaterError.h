#pragma once

#include <exception>
#include <stdexcept>
#include <string>

namespace dedivu_updater
{

/** A failure of the updater: what() is the outermost message, which is all that log lines and
    the bridge show by default; the cause keeps the chain for the detailed form. */
class UpdaterError : public std::runtime_error
{
public:
    explicit UpdaterError (const std::string& message, std::exception_ptr cause = nullptr)
        : std::runtime_error (message), causeOfError (std::move (cause)) {}

    const std::exception_ptr& cause() const noexcept { return causeOfError; }

private:
    std::exception_ptr causeOfError;
};

/** The error's text, then for each cause a blank line, "Caused by:" and the cause's text. */
std::string detailedText (const std::exception& error);

} // namespace dedivu_updater
