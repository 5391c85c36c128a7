#pragma once

#include <string>
#include <string_view>

namespace revura::desktop
{

/** The file:// URI of an absolute path, as file managers and drop targets read it: every byte
    except unreserved characters and "/" is percent-encoded (UTF-8 names byte by byte), so
    spaces, "%", "#" and non-ASCII names survive.

    @code
    fileUriFor ("/tmp/a b/é.wav") == "file:///tmp/a%20b/%C3%A9.wav"
    @endcode
*/
std::string fileUriFor (std::string_view absolutePath);

} // namespace revura::desktop
