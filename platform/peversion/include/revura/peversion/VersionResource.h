#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace revura::peversion
{

/** A value found in a version resource, as the version library's query reports it. */
struct VersionValue
{
    bool isText = false;       // a text value (16-bit characters) rather than binary data
    std::uint16_t length = 0;  // as stored: characters (terminating NUL included) for text, bytes for binary
    std::vector<std::uint8_t> bytes; // the value's bytes, cut at the end of its block if the length claims more
};

/** Looks up a value in a version resource (the blocks of VS_VERSIONINFO) by its sub-block path,
    e.g. "\\VarFileInfo\\Translation" or "\\StringFileInfo\\040904b0\\ProductName"; "\\" is the
    root block's own value. Block names match without regard to ASCII letter case.

    Nothing when the path names no block, or when a block on the way is malformed (a length that
    runs past its parent or the buffer): the resource is untrusted and never read past. The walk
    descends one level per path segment, so its depth is bounded by the path.
*/
std::optional<VersionValue> queryVersionValue (std::span<const std::uint8_t> resource, std::string_view subBlockPath);

} // namespace revura::peversion
