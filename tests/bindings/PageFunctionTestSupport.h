#pragma once

#include "PageCallHarness.h"

#include <chrono>
#include <string>

namespace revura::test
{

/** A processor with headless views whose page calls may be answered later, from pool jobs or
    download threads.
*/
struct SettlingPage : ProcessorWithViews
{
    /** Calls the page function and waits for its reply; the call's own binding target reads
        "reply", to compare with resolvesWith and rejectsWith. */
    std::string settle (const std::string& function, const nlohmann::json& params,
                        std::chrono::milliseconds limit = std::chrono::seconds (10))
    {
        call (function, params);
        auto script = awaitSettled (limit);
        const auto target = "window._fnBindings[" + std::to_string (lastId) + "]";
        for (auto at = script.find (target); at != std::string::npos; at = script.find (target))
            script.replace (at, target.size(), "reply");
        return script;
    }

    static std::string resolvesWith (const nlohmann::json& value) { return "reply.resolve(" + value.dump() + "); delete reply;"; }
    static std::string rejectsWith (const std::string& error) { return "reply.reject(" + nlohmann::json (error).dump() + "); delete reply;"; }
};

} // namespace revura::test
