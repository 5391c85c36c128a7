#include "SharedPresetUnpack.h"

#include "PresetArchive.h"

#include <unordered_map>

namespace revura::bindings
{
namespace
{
/** The unpackings still to come, by archive path. */
struct Pending
{
    std::mutex mutex;
    std::unordered_map<juce::String, std::weak_ptr<SharedPresetUnpack>> byArchive;
};

Pending& pending()
{
    static Pending instance;
    return instance;
}
} // namespace

SharedPresetUnpack::SharedPresetUnpack (juce::File archiveIn, juce::File destinationIn)
    : archive (std::move (archiveIn)), destination (std::move (destinationIn))
{
}

std::shared_ptr<SharedPresetUnpack> SharedPresetUnpack::join (const juce::File& archive, const juce::File& destination)
{
    auto& registry = pending();
    const std::scoped_lock lock (registry.mutex);
    auto& slot = registry.byArchive[archive.getFullPathName()];
    if (auto existing = slot.lock())
        return existing;

    // Requests whose downloads were dropped unanswered leave expired slots behind.
    std::erase_if (registry.byArchive, [] (const auto& entry) { return entry.second.expired(); });
    auto created = std::make_shared<SharedPresetUnpack> (archive, destination);
    registry.byArchive[archive.getFullPathName()] = created;
    return created;
}

bool SharedPresetUnpack::unpackOnce()
{
    const std::scoped_lock lock (mutex);

    // A request that arrived just after its download ended joined this unpacking but started a
    // download of its own; the archive that brought back is unpacked too.
    const bool archiveBack = outcome.value_or (false) && archive.existsAsFile();
    if (! outcome || archiveBack)
    {
        forget();
        outcome = extractZip (archive, destination).wasOk();
        if (*outcome)
            archive.deleteFile();
    }
    return *outcome;
}

void SharedPresetUnpack::abandon()
{
    forget();
}

void SharedPresetUnpack::forget()
{
    auto& registry = pending();
    const std::scoped_lock lock (registry.mutex);
    if (const auto found = registry.byArchive.find (archive.getFullPathName()); found != registry.byArchive.end())
        if (auto current = found->second.lock(); current == nullptr || current.get() == this)
            registry.byArchive.erase (found);
}

} // namespace revura::bindings
