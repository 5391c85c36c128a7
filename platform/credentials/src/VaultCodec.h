#pragma once

#include "revura/credentials/CredentialVault.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace revura::credentials
{

/** The vault file's bytes: a header line, then for each credential a line
    "<persistence> <target length> <user length> <blob length>" and the three texts' raw bytes
    followed by a newline, so blobs may hold any bytes.

    Decoding is strict: any byte that does not fit this shape, a blob above the size limit or an
    unknown persistence gives nullopt.
*/
std::string encodeVault (const std::vector<GenericCredential>& credentials);
std::optional<std::vector<GenericCredential>> decodeVault (std::string_view bytes);

} // namespace revura::credentials
