#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>

namespace revura::bindings
{

/** How much a preset archive may unpack to. Archives come from a server; these keep one that
    unpacks to far more than it weighs (a ZIP bomb) from filling the disk.
*/
struct PresetArchiveLimits
{
    std::size_t maxEntries = 10000;
    std::uint64_t maxEntryBytes = std::uint64_t { 256 } << 20;
    std::uint64_t maxTotalBytes = std::uint64_t { 1 } << 30;
};

/** Unpacks a preset archive flat into `target`: every file lands directly in it whatever folder
    it had in the archive (a later entry of the same name replaces an earlier one), and folder
    entries and hidden files (names starting with ".") are skipped.

    The archive is checked before anything is written: an entry name that is not UTF-8, is
    absolute, climbs with "..", or has a component beginning with "~" fails the whole archive, as
    do links, devices, encrypted entries, and entries or totals beyond `limits`. The files are
    unpacked into a hidden folder beside target, and only when every entry unpacked does that
    folder take target's place; whatever was at target before (a previous install of the same
    preset) stays untouched on any failure. A file that holds no entries fails. The archive itself
    is left alone.

    Threads: any; installs into the same target are serialised.
*/
juce::Result extractZip (const juce::File& archive, const juce::File& target, const PresetArchiveLimits& limits = {});

} // namespace revura::bindings
