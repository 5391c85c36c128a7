/*
 * Checks an archive entry name against the listed faults in a fixed order: empty, not UTF-8 or
 * holding a NUL, absolute, then each '/'-separated step.
 */
#include "services/native/ArchiveEntryName.h"

#include "services/native/Utf8.h"

namespace revura::services
{

std::optional<std::string_view> archiveEntryNameFault (std::string_view name)
{
    // Tested first because front() and name[1] below need at least one byte.
    if (name.empty())
        return "no name";
    if (! utf8::isValid (name) || name.find ('\0') != std::string_view::npos)
        return "name is not UTF-8";
    if (name.front() == '/' || (name.size() > 1 && name[1] == ':'))
        return "absolute name";
    // The bound start <= size lets a trailing '/' produce a final empty step. For "a/../b" the
    // steps are "a", ".." (fault) and "b". The loop ends once start passes the size.
    for (std::size_t start = 0; start <= name.size();)
    {
        auto end = name.find ('/', start);
        if (end == std::string_view::npos)
            end = name.size();
        const auto step = name.substr (start, end - start);
        if (step == "..")
            return "leaves its folder";
        if (step.starts_with ('~'))
            return "names a home folder";
        start = end + 1;
    }
    return std::nullopt;
}

} // namespace revura::services
