/*
 * Maps an instrument name from the page to a PresetKind by trimming it, lower-casing it and
 * looking it up in a fixed table. The normalised name is kept as the name of the fallback folder.
 */
#include "services/native/presets/PresetPlugin.h"

#include "services/native/Utf8.h"

#include <array>
#include <utility>

namespace revura::services::presets
{

PresetPlugin PresetPlugin::parse (std::string_view pluginName)
{
    static constexpr std::array<std::pair<std::string_view, PresetKind>, 10> names { {
        { "serum", PresetKind::Serum },
        { "serum2", PresetKind::Serum2 },
        { "serum 2", PresetKind::Serum2 },
        { "massive", PresetKind::Massive },
        { "sylenth1", PresetKind::Sylenth1 },
        { "norrel", PresetKind::Norrel },
        { "tambrel", PresetKind::Tambrel },
        { "phase plant", PresetKind::PhasePlant },
        { "vital", PresetKind::Vital },
        { "spire", PresetKind::Spire },
    } };

    auto name = utf8::toLower (utf8::trimWhiteSpace (pluginName));
    for (const auto& [accepted, kind] : names)
        if (name == accepted)
            return { kind, kind == PresetKind::Serum2 ? "serum2" : std::move (name) };
    return { PresetKind::Other, std::move (name) };
}

} // namespace revura::services::presets
