#pragma once

#include <cerrno>
#include <string>
#include <system_error>

namespace revura::winerror
{

/** The Windows system error codes that our stand-ins for Windows calls report.

    Callers written against the Windows API expect "the system's error": a message and its code.
    Throwing std::system_error with this category keeps both, and what() reads like a Windows
    error rendered for a log line, e.g. "The system cannot find the file specified. (os error 2)".
*/
enum class Code : int
{
    fileNotFound = 2,
    accessDenied = 5,
    invalidData = 13,
    badExeFormat = 193,
    noUnicodeTranslation = 1113,
    resourceDataNotFound = 1812,
    resourceTypeNotFound = 1813,
};

/** The category of Code; one instance per program. */
inline const std::error_category& category() noexcept
{
    struct WindowsCategory final : std::error_category
    {
        const char* name() const noexcept override { return "windows"; }

        std::string message (int code) const override
        {
            const char* text = "Unknown error.";
            switch (static_cast<Code> (code))
            {
                case Code::fileNotFound: text = "The system cannot find the file specified."; break;
                case Code::accessDenied: text = "Access is denied."; break;
                case Code::invalidData: text = "The data is invalid."; break;
                case Code::badExeFormat: text = "The file is not a valid Win32 application."; break;
                case Code::noUnicodeTranslation: text = "No mapping for the Unicode character exists in the target multi-byte code page."; break;
                case Code::resourceDataNotFound: text = "The specified image file did not contain a resource section."; break;
                case Code::resourceTypeNotFound: text = "The specified resource type cannot be found in the image file."; break;
            }
            return std::string (text) + " (os error " + std::to_string (code) + ")";
        }
    };
    static const WindowsCategory instance;
    return instance;
}

inline std::error_code makeErrorCode (Code code) noexcept
{
    return { static_cast<int> (code), category() };
}

/** The exception our stand-ins throw for a failed call. */
inline std::system_error systemError (Code code)
{
    return std::system_error (makeErrorCode (code));
}

/** The Windows code closest to an errno from opening or reading a file. */
inline Code fromErrno (int error) noexcept
{
    switch (error)
    {
        case EACCES:
        case EPERM:
        case EISDIR: // Windows refuses to open a directory as a file with access denied
            return Code::accessDenied;
        case ENOENT:
        case ENOTDIR:
        case ENAMETOOLONG:
        case ELOOP:
            return Code::fileNotFound;
        default:
            return Code::invalidData;
    }
}

} // namespace revura::winerror
