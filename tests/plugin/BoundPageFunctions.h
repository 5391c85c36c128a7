#pragma once

#include "revura/browser/FakeBrowserView.h"

#include <string>
#include <vector>

namespace revura::test
{

/** The names of the page functions bound into a view, in binding order (read from the scripts
    that define them in every document). */
inline std::vector<std::string> boundPageFunctions (const browser::FakeBrowserView& view)
{
    std::vector<std::string> bound;
    for (const auto& script : view.documentStartScripts)
    {
        const auto start = script.find ("window[\"") + 8;
        bound.push_back (script.substr (start, script.find ('"', start) - start));
    }
    return bound;
}

} // namespace revura::test
