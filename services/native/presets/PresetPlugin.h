#pragma once

#include <string>
#include <string_view>

namespace revura::services::presets
{

/** The instrument a preset is for, as the page names it. */
enum class PresetKind
{
    Serum,
    Serum2,
    Massive,
    Sylenth1,
    Norrel,
    Tambrel,
    PhasePlant,
    Vital,
    Spire,
    Other,
};

struct PresetPlugin
{
    PresetKind kind;
    /** The trimmed, lower-cased name; the fallback folder's name. */
    std::string name;

    /** Any name parses: unknown ones are Other. name must be valid UTF-8. */
    static PresetPlugin parse (std::string_view pluginName);
};

} // namespace revura::services::presets
