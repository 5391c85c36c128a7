/*
 * Tests setupLogging and the five level functions. The logger belongs to the whole process and
 * only its first setup counts, so each case runs its logging in a forked child. In that child,
 * standard output and standard error go to files in a per-test temporary folder. The parent then
 * inspects those files and the log files. Cases cover the line format, the console's level filter,
 * size-based rotation, repeated setup, logging before setup, and log folders that cannot hold a
 * file.
 */
#include "plugin/logging/Logging.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>
#include <sstream>
#include <string>

namespace revura
{
namespace
{
namespace fs = std::filesystem;

// The logger belongs to the process, so each case sets it up in a forked child whose standard
// output and standard error (the console) go to files; the parent checks the files afterwards.
class LoggingTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The process id and test name keep concurrent runs and separate cases from sharing a
        // folder, and remove_all clears anything left by an earlier crash.
        root = fs::temp_directory_path() / ("revura-logging-" + std::to_string (::getpid()) + "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all (root);
        fs::create_directories (root);
    }

    void TearDown() override { fs::remove_all (root); }

    void runInChild (const std::function<void()>& body)
    {
        const auto consoleFile = (root / "console.txt").string();
        const auto outputFile = (root / "stdout.txt").string();
        const auto pid = ::fork();
        ASSERT_NE (pid, -1);
        // In the child, O_TRUNC gives fresh capture files and dup2 points the console descriptors
        // at them before any logging starts.
        if (pid == 0)
        {
            ::dup2 (::open (consoleFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644), STDERR_FILENO);
            ::dup2 (::open (outputFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644), STDOUT_FILENO);
            body();
            // _exit skips stdio flushing and static destructors, so buffered output is flushed by
            // hand first. Skipping the destructors also keeps the child's copy of the test
            // framework from running its teardown.
            std::fflush (stdout);
            std::fflush (stderr);
            ::_exit (0);
        }
        int status = 0;
        ::waitpid (pid, &status, 0);
        // A child that crashed or exited non-zero fails the test here, which is how "without harm"
        // cases show nothing went wrong.
        ASSERT_TRUE (WIFEXITED (status));
        ASSERT_EQ (WEXITSTATUS (status), 0);
    }

    static std::string readAll (const fs::path& file)
    {
        // Binary mode keeps the CRLF line ends exactly as written.
        std::ifstream in (file, std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }

    std::string console() const { return readAll (root / "console.txt"); }
    std::string standardOutput() const { return readAll (root / "stdout.txt"); }

    fs::path root;
};

TEST_F (LoggingTest, writes_the_pattern_with_crlf_and_braces_verbatim_to_file_and_console)
{
    const auto logs = root / "logs";
    fs::create_directories (logs);
    runInChild ([&] {
        setupLogging (logs.string());
        // The braces would be placeholders if the message were used as a format string; the test
        // requires them to appear verbatim.
        logWarn ("hello {} world {0}");
    });

    // The format is a bracketed date and time with six fractional digits, then the thread id, then
    // the level name, then the message and CRLF. regex_match over the whole file means exactly one
    // line was written. The console uses regex_search since it may hold other text.
    const std::regex line (R"(\[\d\d/\d\d/\d\d \d\d:\d\d:\d\d\.\d{6}\]\[tid:\d+\]\[warning\] hello \{\} world \{0\}\r\n)");
    EXPECT_TRUE (std::regex_match (readAll (logs / "log.txt"), line)) << readAll (logs / "log.txt");
    EXPECT_TRUE (std::regex_search (console(), line)) << console();
}

/** "t", "d", "i", "w" and "e", each at the level its letter begins. */
void logOneLineAtEachLevel()
{
    logTrace ("t");
    logDebug ("d");
    logInfo ("i");
    logWarn ("w");
    logError ("e");
}

// Scripts pipe a host's standard output; a plug-in writes nothing there.
TEST_F (LoggingTest, the_console_is_standard_error_with_warnings_and_errors_only)
{
    runInChild ([&] {
        setupLogging (root.string());
        logOneLineAtEachLevel();
    });

    EXPECT_EQ (standardOutput(), "");
    const auto text = console();
    // The "] " prefix and CRLF anchor each single letter to its own message, so it cannot match
    // inside timestamps or level names.
    for (const auto* absent : { "] t\r\n", "] d\r\n", "] i\r\n" })
        EXPECT_EQ (text.find (absent), std::string::npos) << absent << " in " << text;
    for (const auto* present : { "[warning] w\r\n", "[error] e\r\n" })
        EXPECT_NE (text.find (present), std::string::npos) << present << " missing from " << text;
    // Info is filtered only from the console; the file still receives it.
    EXPECT_NE (readAll (root / "log.txt").find ("[info] i\r\n"), std::string::npos);
}

TEST_F (LoggingTest, each_function_logs_at_its_level)
{
    runInChild ([&] {
        setupLogging (root.string());
        logOneLineAtEachLevel();
    });

    const auto text = readAll (root / "log.txt");
    for (const auto* expected : { "[trace] t\r\n", "[debug] d\r\n", "[info] i\r\n", "[warning] w\r\n", "[error] e\r\n" })
        EXPECT_NE (text.find (expected), std::string::npos) << expected;
}

TEST_F (LoggingTest, rotates_at_one_mebibyte_keeping_three_old_files)
{
    runInChild ([&] {
        setupLogging (root.string());
        // 5000 messages of 1000 bytes make over 5,000,000 bytes. That is more than the 4,194,304
        // that four 1 MiB files hold, so rotation must discard the oldest.
        const std::string message (1000, 'x');
        for (int i = 0; i < 5000; ++i)
            logInfo (message);
    });

    for (const auto* name : { "log.txt", "log.1.txt", "log.2.txt", "log.3.txt" })
    {
        ASSERT_TRUE (fs::exists (root / name)) << name;
        EXPECT_LE (fs::file_size (root / name), 1'048'576u) << name;
    }
    // Only three rotated files may exist alongside the current one.
    EXPECT_FALSE (fs::exists (root / "log.4.txt"));
}

TEST_F (LoggingTest, first_setup_wins_and_later_ones_change_nothing)
{
    const auto first = root / "first";
    const auto second = root / "second";
    fs::create_directories (first);
    fs::create_directories (second);
    runInChild ([&] {
        setupLogging (first.string());
        // The second setup must be ignored, so the message still lands in the first folder and
        // nothing is created in the second.
        setupLogging (second.string());
        logInfo ("from the second instance");
    });

    EXPECT_NE (readAll (first / "log.txt").find ("from the second instance"), std::string::npos);
    EXPECT_FALSE (fs::exists (second / "log.txt"));
}

TEST_F (LoggingTest, messages_before_setup_are_lost_without_harm)
{
    runInChild ([&] {
        // Logging before setup must neither crash nor be buffered for later; the child's clean
        // exit is checked in runInChild.
        logError ("lost");
        setupLogging (root.string());
        logError ("kept");
    });

    const auto text = readAll (root / "log.txt");
    EXPECT_EQ (text.find ("lost"), std::string::npos);
    EXPECT_NE (text.find ("kept"), std::string::npos);
}

// "logs" is a plain file here, so nothing can be created inside it, even by root.
TEST_F (LoggingTest, a_logs_folder_that_cannot_hold_a_file_leaves_a_console_logger)
{
    const auto logs = root / "logs";
    std::ofstream (logs) << "not a folder";
    runInChild ([&] {
        setupLogging (logs.string());
        logWarn ("still logging");
    });

    const auto text = console();
    // rfind with position 0 checks that the console text begins with the failure message, before
    // any logged line.
    EXPECT_EQ (text.rfind ("failed to create log file: ", 0), 0u) << text;
    EXPECT_NE (text.find ("[warning] still logging\r\n"), std::string::npos) << text;
    EXPECT_EQ (standardOutput(), "");
}

TEST_F (LoggingTest, a_read_only_logs_folder_leaves_a_console_logger)
{
    if (::geteuid() == 0)
        GTEST_SKIP() << "root writes into read-only folders";

    const auto logs = root / "logs";
    fs::create_directories (logs);
    // Read and execute only: the folder can be listed, but no file can be created in it.
    fs::permissions (logs, fs::perms::owner_read | fs::perms::owner_exec);
    runInChild ([&] {
        setupLogging (logs.string());
        logWarn ("still logging");
    });
    // Write permission is restored so TearDown can remove the folder and its contents.
    fs::permissions (logs, fs::perms::owner_all);

    EXPECT_NE (console().find ("failed to create log file: "), std::string::npos);
    EXPECT_NE (console().find ("still logging"), std::string::npos);
}
} // namespace
} // namespace revura
