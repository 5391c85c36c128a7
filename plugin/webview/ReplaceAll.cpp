/*
 * Replaces each match in place, then resumes the search just past the inserted text.
 */
#include "ReplaceAll.h"

namespace revura
{

void replaceAll (std::string& text, std::string_view from, std::string_view to)
{
    for (auto pos = text.find (from); pos != std::string::npos; pos = text.find (from, pos + to.size()))
        text.replace (pos, from.size(), to);
}

} // namespace revura
