#pragma once

#include <filesystem>
#include <string>
#include <variant>
#include <vector>

namespace revura::stretchrender
{

/** What to render: which node, its stretch and transposition, and the two files. */
struct Arguments
{
    bool engine = false;   ///< through "revura::sample_seq_stretch" instead of "mc.sampleseq2"
    double ratio = 1.0;    ///< output duration per input duration
    double semitones = 0.0;
    std::filesystem::path input;
    std::filesystem::path output;
};

/** The usage line printed with any mistake in the arguments. */
inline constexpr const char* usage = "usage: stretch-render [--engine] --ratio R --semitones S IN.wav OUT.wav";

/** The arguments after the program's name, or the one line that says what is wrong with them. */
std::variant<Arguments, std::string> parseArguments (const std::vector<std::string>& words);

} // namespace revura::stretchrender
