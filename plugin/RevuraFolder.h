#pragma once

#include <string>

namespace revura
{

/** The user's sounds folder as the native services resolved it; the processor holds at most one.

    Threads: read and released on the message thread.
*/
class RevuraFolder
{
public:
    explicit RevuraFolder (std::string pathIn) : folderPath (std::move (pathIn)) {}

    RevuraFolder (const RevuraFolder&) = delete;
    RevuraFolder& operator= (const RevuraFolder&) = delete;

    const std::string& path() const noexcept { return folderPath; }

private:
    std::string folderPath;
};

} // namespace revura
