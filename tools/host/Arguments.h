#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace revura::host
{

/** The command line after the subcommand: positional words and "--name value" options
    ("--name" alone stands for "true").
*/
class Arguments
{
public:
    Arguments (int argc, char** argv, int first);

    const std::vector<std::string>& positional() const noexcept { return words; }
    std::optional<std::string> option (const std::string& name) const;
    double number (const std::string& name, double fallback) const;
    bool flag (const std::string& name) const;

private:
    std::vector<std::string> words;
    std::map<std::string, std::string> options;
};

} // namespace revura::host
