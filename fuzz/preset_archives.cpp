// A downloaded preset archive, unpacked into a fresh folder: any archive installs or fails,
// and nothing is ever written outside the folder it was unpacked into.
#include "FuzzInputFile.h"

#include "PresetArchive.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    static revura::fuzz::FuzzInputFile input ("preset.zip");
    const auto& archive = input.write (data, size);
    const auto area = input.directory() / "area";
    const auto target = area / "preset";
    std::filesystem::remove_all (area);
    std::filesystem::create_directories (area);

    (void) revura::bindings::extractZip (juce::File (archive.string()), juce::File (target.string()));

    // Only the preset folder itself may have appeared beside the archive.
    for (const auto& entry : std::filesystem::directory_iterator (area))
        if (entry.path() != target)
            std::abort();
    std::filesystem::remove_all (area);
    return 0;
}
