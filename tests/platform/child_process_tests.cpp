#include "ScopedEnvironment.h"
#include "ScopedTemporaryDirectory.h"

#include <revura/process/ProcessLauncher.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <sys/stat.h>

namespace fs = std::filesystem;

// A child left running hands its output pipe to a "cat" that drains it. That cat is the system's:
// a "cat" first on the host's PATH is never started, since whatever sits there would run with
// the host's rights every time a plug-in leaves a program behind.
TEST (ChildProcessOutput, IsDrainedByTheSystemsCatNeverOneFirstOnThePath)
{
    const revura::test::ScopedTemporaryDirectory temporary;
    const auto folder = temporary.path();
    const auto onPath = folder / "bin" / "cat";
    const auto ran = folder / "stand-in-ran";
    fs::create_directories (onPath.parent_path());
    std::ofstream (onPath) << "#!/bin/sh\n: > '" << ran.string() << "'\nexec /bin/cat\n";
    fs::permissions (onPath, fs::perms::owner_all);
    const auto go = folder / "go";
    const auto drained = folder / "drained";
    ASSERT_EQ (::mkfifo (go.c_str(), 0600), 0);
    ASSERT_EQ (::mkfifo (drained.c_str(), 0600), 0);

    const revura::test::ScopedEnvironment path ("PATH", onPath.parent_path().string() + ":/usr/bin:/bin");
    {
        // Once told to, it writes far more than a pipe holds: it only gets on to opening
        // "drained" when the pipe's reader has taken it all.
        auto child = revura::process::ChildProcess::spawn (
            { "/bin/sh", "-c", "read line < '" + go.string() + "'; head -c 4000000 /dev/zero; : > '" + drained.string() + "'" },
            { "PATH=/usr/bin:/bin" });
    } // not waited for: its output is handed over
    std::ofstream (go) << "go\n";
    std::ifstream { drained }; // opens once the child got past its output

    EXPECT_FALSE (fs::exists (ran)) << "the cat first on PATH was started";
}
