#include "revura/desktop/FileUri.h"

namespace revura::desktop
{

std::string fileUriFor (std::string_view absolutePath)
{
    static constexpr char hexDigits[] = "0123456789ABCDEF";
    std::string uri = "file://";
    uri.reserve (uri.size() + absolutePath.size() * 3);

    for (const auto c : absolutePath)
    {
        const auto byte = static_cast<unsigned char> (c);
        const bool keep = (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') || (byte >= '0' && byte <= '9')
                       || byte == '-' || byte == '.' || byte == '_' || byte == '~' || byte == '/';
        if (keep)
        {
            uri += c;
        }
        else
        {
            // Each byte splits into its high and low nibble, e.g. a space, 0x20, gives "%20" and
            // "%" itself, 0x25, gives "%25"; a multi-byte UTF-8 character gets one escape per
            // byte.
            uri += '%';
            uri += hexDigits[byte >> 4];
            uri += hexDigits[byte & 0x0f];
        }
    }
    return uri;
}

} // namespace revura::desktop
