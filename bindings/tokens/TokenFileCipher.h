#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace revura
{

/** The token file's bytes: the text padded as PKCS #5 prescribes (1 to 8 bytes, each holding the
    padding's length) and enciphered block by block with Blowfish under the program's fixed key.

    The fixed key only keeps the text from being read at a glance; what keeps other users out is
    the file's mode (see SecureTokenStore). The format stays as it is so that both plug-ins, and
    every version, read each other's files.
*/
std::string encipherTokenText (std::string_view text);

/** The text back, or nullopt when the bytes cannot be a token file: a size that is not a
    positive multiple of 8, or padding that does not decode.
*/
std::optional<std::string> decipherTokenFile (std::string_view bytes);

} // namespace revura
