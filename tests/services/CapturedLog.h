#pragma once

#include <string>
#include <vector>

namespace revura::services::testing
{

/** A line that reached one of the core's log receivers, and its level (0 trace .. 4 error). */
struct CapturedLine
{
    int level;
    std::string text;

    bool operator== (const CapturedLine&) const = default;
};

/** The test programs stand in for the core: their receivers keep every line here.
    Threads: any thread.
*/
std::vector<CapturedLine> capturedLines();
void clearCapturedLines();

} // namespace revura::services::testing
