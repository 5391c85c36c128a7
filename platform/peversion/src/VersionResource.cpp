/*
 * Looks up a value in a version resource made of nested blocks. Each block has a 6-byte header
 * (total length, value length, text flag), then a NUL-terminated UTF-16 name, a value aligned to 4
 * bytes and children aligned to 4 bytes. queryVersionValue splits a backslash-separated path and
 * descends one segment at a time through findChild. findChild reads each child with readBlock
 * bounded by the parent's end, so no offset leaves the enclosing block. Any malformed block ends
 * the lookup with nothing.
 */
#include "revura/peversion/VersionResource.h"

#include "revura/peversion/Utf16.h"

#include <algorithm>
#include <string>

namespace revura::peversion
{
namespace
{
// Rounds up to a multiple of 4: 13 gives 16, and 16 stays 16.
std::size_t alignTo4 (std::size_t offset) noexcept { return (offset + 3) & ~std::size_t { 3 }; }

std::uint16_t readU16 (std::span<const std::uint8_t> bytes, std::size_t offset) noexcept
{
    return static_cast<std::uint16_t> (bytes[offset] | (bytes[offset + 1] << 8));
}

/** One block: header fields and where its name, value and children lie within the resource. */
struct Block
{
    std::size_t begin = 0, end = 0;
    std::uint16_t valueLength = 0;
    bool isText = false;
    std::u16string name;
    std::size_t valueBegin = 0, childrenBegin = 0;
};

/** The block at `offset`, which must end within `limit`; nothing when malformed. */
std::optional<Block> readBlock (std::span<const std::uint8_t> resource, std::size_t offset, std::size_t limit)
{
    constexpr std::size_t headerSize = 6;
    // limit - offset is only computed once offset <= limit is known, so the subtraction cannot
    // wrap.
    if (offset > limit || limit - offset < headerSize)
        return std::nullopt;
    Block block;
    block.begin = offset;
    const std::size_t length = readU16 (resource, offset);
    // Rejecting lengths under the header size guarantees that every block moves the cursor
    // forward, which findChild's loop relies on.
    if (length < headerSize || length > limit - offset)
        return std::nullopt;
    block.end = offset + length;
    block.valueLength = readU16 (resource, offset + 2);
    block.isText = readU16 (resource, offset + 4) == 1;

    auto cursor = offset + headerSize;
    for (;; cursor += 2)
    {
        // cursor starts at most at block.end (length >= 6) and grows only while two bytes remain,
        // so this subtraction never wraps.
        if (block.end - cursor < 2)
            return std::nullopt; // the name runs past the block without its terminating NUL
        const auto unit = readU16 (resource, cursor);
        if (unit == 0)
            break;
        block.name += static_cast<char16_t> (unit);
    }
    // Clamping to block.end turns a value or children area that would run past the block into an
    // empty range.
    block.valueBegin = std::min (alignTo4 (cursor + 2), block.end);
    // Text values count UTF-16 units, so a text block with valueLength 5 spans 10 bytes; binary
    // values count bytes.
    const std::size_t valueBytes = block.isText ? std::size_t { block.valueLength } * 2 : block.valueLength;
    block.childrenBegin = std::min (alignTo4 (block.valueBegin + valueBytes), block.end);
    return block;
}

bool namesMatch (std::u16string_view blockName, std::string_view wanted)
{
    const auto name = utf16ToUtf8Lossy (blockName);
    const auto fold = [] (char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char> (c - 'A' + 'a') : c; };
    // Only ASCII letters are folded, so "StringFileInfo" matches "stringfileinfo", but non-ASCII
    // characters must match exactly.
    return name.size() == wanted.size() && std::equal (name.begin(), name.end(), wanted.begin(), [&] (char a, char b) { return fold (a) == fold (b); });
}

std::optional<Block> findChild (std::span<const std::uint8_t> resource, const Block& parent, std::string_view name)
{
    for (auto offset = parent.childrenBegin; offset < parent.end;)
    {
        const auto child = readBlock (resource, offset, parent.end);
        if (! child)
            return std::nullopt;
        if (namesMatch (child->name, name))
            return child;
        offset = alignTo4 (child->end); // a child is at least a header long, so this always advances
    }
    return std::nullopt;
}

} // namespace

std::optional<VersionValue> queryVersionValue (std::span<const std::uint8_t> resource, std::string_view subBlockPath)
{
    auto block = readBlock (resource, 0, resource.size());
    while (block && ! subBlockPath.empty())
    {
        const auto separator = subBlockPath.find ('\\');
        const auto segment = subBlockPath.substr (0, separator);
        // Empty segments from a leading or doubled backslash are skipped, and an empty path
        // returns the root block itself.
        subBlockPath.remove_prefix (separator == std::string_view::npos ? subBlockPath.size() : separator + 1);
        if (! segment.empty())
            block = findChild (resource, *block, segment);
    }
    if (! block)
        return std::nullopt;

    VersionValue value;
    value.isText = block->isText;
    value.length = block->valueLength;
    // value.length keeps the declared count, while the copied bytes are clipped to what the block
    // actually holds.
    const std::size_t declared = block->isText ? std::size_t { block->valueLength } * 2 : block->valueLength;
    const auto available = std::min (declared, block->end - block->valueBegin);
    value.bytes.assign (resource.begin() + static_cast<std::ptrdiff_t> (block->valueBegin),
                        resource.begin() + static_cast<std::ptrdiff_t> (block->valueBegin + available));
    return value;
}

} // namespace revura::peversion
