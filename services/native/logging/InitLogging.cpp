/*
 * Turns a level text into a Level, then installs a process-wide dispatcher that filters at that
 * level and passes records to one forwarding layer. It then writes two announcement records
 * through that dispatcher. parseLevel tries the five names first and numbers second. initLogging
 * parses the level before building anything, so a bad text leaves nothing installed.
 */
#include "services/native/logging/InitLogging.h"

#include "services/native/NativeError.h"
#include "services/native/logging/ForwardingLogLayer.h"

#include <algorithm>
#include <array>
#include <cctype>

namespace revura::services::logging
{
namespace
{
// Target of the two records initLogging writes once the dispatcher is in place.
constexpr std::string_view entryTarget = "plugin_services";

bool equalsIgnoringAsciiCase (std::string_view a, std::string_view b)
{
    return a.size() == b.size()
        && std::equal (a.begin(), a.end(), b.begin(), [] (char x, char y) {
               return std::tolower (static_cast<unsigned char> (x)) == std::tolower (static_cast<unsigned char> (y));
           });
}

// Accepts digits only, after at most one leading "+". More than nine digits are refused so value *
// 10 cannot overflow a 32-bit unsigned. "+3" gives 3; "" or "+" alone give none.
std::optional<unsigned> parseNumber (std::string_view text)
{
    if (text.starts_with ('+'))
        text.remove_prefix (1);
    if (text.empty() || text.size() > 9)
        return std::nullopt;

    unsigned value = 0;
    for (const char c : text)
    {
        if (c < '0' || c > '9')
            return std::nullopt;
        value = value * 10 + static_cast<unsigned> (c - '0');
    }
    return value;
}
} // namespace

std::optional<Level> parseLevel (std::string_view text)
{
    static constexpr std::array<std::pair<std::string_view, Level>, 5> names { {
        { "trace", Level::Trace }, { "debug", Level::Debug }, { "info", Level::Info },
        { "warn", Level::Warn }, { "error", Level::Error },
    } };

    for (const auto& [name, level] : names)
        if (equalsIgnoringAsciiCase (text, name))
            return level;

    // A text that is not a number maps to 0, which falls to default just as 0 or 6 and above do.
    // The numbers run opposite to the enum, with 1 as the least verbose level. For example "04"
    // parses to 4 and gives Debug.
    switch (parseNumber (text).value_or (0))
    {
        case 1: return Level::Error;
        case 2: return Level::Warn;
        case 3: return Level::Info;
        case 4: return Level::Debug;
        case 5: return Level::Trace;
        default: return std::nullopt;
    }
}

void initLogging (std::string_view levelText)
{
    const auto level = parseLevel (levelText);
    if (! level)
        throw NativeError ("Invalid logging level");

    std::vector<std::unique_ptr<Layer>> layers;
    layers.push_back (std::make_unique<ForwardingLogLayer>());
    // Returns false when a default dispatcher is already installed, which ends in the throw below.
    if (! setGlobalDefault (std::make_unique<Dispatcher> (*level, std::move (layers))))
        throw NativeError ("setting default subscriber failed");

    // Each record meets the new filter: with "warn" neither appears, with "info" only this one,
    // and with "debug" or "trace" both.
    log (Level::Info, entryTarget, "Logging initialized with level: " + std::string (upperCaseName (*level)));
    log (Level::Debug, entryTarget, "Testing debug message");
}

} // namespace revura::services::logging
