#include "PresetArchive.h"

namespace revura::bindings
{
namespace
{
juce::Result extractZipEntries (juce::ZipFile& zip, const juce::File& target)
{
    for (int index = 0; index < zip.getNumEntries(); ++index)
    {
        const auto* entry = zip.getEntry (index);
        const auto name = entry->filename.fromLastOccurrenceOf ("/", false, false);
        if (name.isEmpty() || name.startsWithChar ('.'))
            continue;

        const std::unique_ptr<juce::InputStream> input (zip.createStreamForEntry (index));
        if (input == nullptr)
            return juce::Result::fail ("cannot open archive entry " + entry->filename);

        juce::FileOutputStream output (target.getChildFile (name), 16384);
        if (! output.openedOk())
            return juce::Result::fail ("cannot write " + name);
        output.setPosition (0);
        output.truncate();
        if (output.writeFromInputStream (*input, -1) < 0 || ! input->isExhausted())
            return juce::Result::fail ("cannot copy " + name);
        output.flush();
        if (output.getStatus().failed())
            return output.getStatus();
    }
    return juce::Result::ok();
}
} // namespace

juce::Result extractZip (const juce::File& archive, const juce::File& target)
{
    if (! archive.existsAsFile())
        return juce::Result::fail ("archive missing");

    target.deleteRecursively();
    if (const auto created = target.createDirectory(); created.failed())
        return created;

    // The reader sees no entries in a file that is not an archive at all (an error page saved
    // under the archive's name, for example); that is no install.
    juce::ZipFile zip (archive);
    if (zip.getNumEntries() == 0)
    {
        target.deleteRecursively();
        return juce::Result::fail ("archive holds no entries");
    }
    if (auto result = extractZipEntries (zip, target); result.failed())
    {
        target.deleteRecursively();
        return result;
    }
    return juce::Result::ok();
}

} // namespace revura::bindings
