/*
 * Encodes and decodes the vault format. encodeVault writes the header and, for each credential, a
 * length line followed by the raw texts. decodeVault checks the header, then calls takeCredential
 * until the bytes run out. Each take helper consumes from the front of the shared view and returns
 * nullopt on anything malformed, so one bad field fails the whole decode.
 */
#include "VaultCodec.h"

#include <charconv>

namespace revura::credentials
{
namespace
{
constexpr std::string_view header = "revura-credential-vault 1\n";

// Lengths have at most nine digits, so they never overflow and never ask for absurd sizes.
std::optional<std::size_t> takeNumber (std::string_view& bytes, char terminator)
{
    // from_chars must use up exactly the digits before the terminator, so signs or spaces fail;
    // "12 x" with terminator ' ' gives 12 and leaves "x".
    const auto end = bytes.find (terminator);
    if (end == 0 || end == std::string_view::npos || end > 9)
        return std::nullopt;

    std::size_t value = 0;
    const auto* first = bytes.data();
    const auto [next, error] = std::from_chars (first, first + end, value);
    if (error != std::errc() || next != first + end)
        return std::nullopt;

    bytes.remove_prefix (end + 1);
    return value;
}

std::optional<std::string> takeText (std::string_view& bytes, std::size_t length)
{
    // The lengths come from the file, so a length past the end fails here instead of reading
    // beyond the bytes.
    if (bytes.size() < length)
        return std::nullopt;

    std::string text (bytes.substr (0, length));
    bytes.remove_prefix (length);
    return text;
}

std::optional<GenericCredential> takeCredential (std::string_view& bytes)
{
    const auto persistence = takeNumber (bytes, ' ');
    // Each field is read only if the one before it parsed, so after any failure blobLength stays
    // empty and the single check below covers all four.
    const auto targetLength = persistence ? takeNumber (bytes, ' ') : std::nullopt;
    const auto userLength = targetLength ? takeNumber (bytes, ' ') : std::nullopt;
    const auto blobLength = userLength ? takeNumber (bytes, '\n') : std::nullopt;

    // Target and user lengths are limited only by the digit count and by takeText running out of
    // bytes.
    if (! blobLength || *persistence < 1 || *persistence > 3 || *blobLength > CredentialVault::maxBlobSize)
        return std::nullopt;

    auto targetName = takeText (bytes, *targetLength);
    auto userName = targetName ? takeText (bytes, *userLength) : std::nullopt;
    auto blob = userName ? takeText (bytes, *blobLength) : std::nullopt;

    // The texts are counted, not delimited, so the trailing newline is the check that the three
    // lengths added up.
    if (! blob || bytes.empty() || bytes.front() != '\n')
        return std::nullopt;

    bytes.remove_prefix (1);
    return GenericCredential { std::move (*targetName), std::move (*userName), std::move (*blob),
                               static_cast<Persistence> (*persistence) };
}
} // namespace

std::string encodeVault (const std::vector<GenericCredential>& credentials)
{
    std::string bytes (header);

    for (const auto& credential : credentials)
    {
        // Example: persistence 2, target "ab", empty user and blob "xyz" encode as "2 2 0 3\n"
        // followed by "abxyz\n".
        bytes += std::to_string (static_cast<int> (credential.persistence)) + ' '
               + std::to_string (credential.targetName.size()) + ' '
               + std::to_string (credential.userName.size()) + ' '
               + std::to_string (credential.blob.size()) + '\n';
        bytes += credential.targetName;
        bytes += credential.userName;
        bytes += credential.blob;
        bytes += '\n';
    }

    return bytes;
}

std::optional<std::vector<GenericCredential>> decodeVault (std::string_view bytes)
{
    if (! bytes.starts_with (header))
        return std::nullopt;

    bytes.remove_prefix (header.size());
    std::vector<GenericCredential> credentials;

    // A header with no entries after it decodes to an empty list.
    while (! bytes.empty())
    {
        auto credential = takeCredential (bytes);
        if (! credential)
            return std::nullopt;

        credentials.push_back (std::move (*credential));
    }

    return credentials;
}

} // namespace revura::credentials
