/*
 * Keeps environment-variable changes scoped to one test. set records a variable's current value,
 * or its absence, before changing or removing it. The destructor restores every recorded entry in
 * reverse order. Copying is deleted so the restore runs only once.
 */
#pragma once

#include <cstdlib>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace revura::test
{

/** Sets (or, with nullopt, unsets) environment variables for one test and restores them. */
class ScopedEnvironment
{
public:
    ScopedEnvironment() = default;

    /** Sets one variable at once. */
    ScopedEnvironment (const char* name, std::optional<std::string> value) { set (name, std::move (value)); }
    ScopedEnvironment (const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator= (const ScopedEnvironment&) = delete;

    void set (const char* name, std::optional<std::string> value)
    {
        const auto* old = std::getenv (name);
        // Setting one name twice records two entries. For example, HOME is originally /a, then set
        // to /b, then /c, which saves /a and then /b. The reverse restore writes /b and finally
        // /a, leaving the original value.
        saved.push_back ({ name, old != nullptr ? std::optional<std::string> (old) : std::nullopt });
        if (value)
            ::setenv (name, value->c_str(), 1);
        else
            ::unsetenv (name);
    }

    ~ScopedEnvironment()
    {
        // Reverse order makes the earliest saved value, the one from before the first set, the
        // last one written.
        for (auto it = saved.rbegin(); it != saved.rend(); ++it)
            if (it->second)
                ::setenv (it->first.c_str(), it->second->c_str(), 1);
            else
                ::unsetenv (it->first.c_str());
    }

private:
    std::vector<std::pair<std::string, std::optional<std::string>>> saved;
};

} // namespace revura::test
