// What every other test rests on: a test program survives a write to a pipe whose reader
// has gone, a temporary folder goes whatever the test did to its tree, and the tests run
// alike in a terminal and without one.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "harness.hpp"

namespace fs = std::filesystem;

// A test that writes to a child it has just ended must see the write fail, not die of
// SIGPIPE with every temporary folder of the run left behind.
TEST(Harness, WriteToAPipeWithoutReaderFailsInsteadOfEndingTheTests) {
    int p[2];
    ASSERT_EQ(::pipe(p), 0);
    ::close(p[0]);
    errno = 0;
    EXPECT_EQ(::write(p[1], "x", 1), -1);
    EXPECT_EQ(errno, EPIPE) << std::strerror(errno);
    ::close(p[1]);
}

// Folders that a test closed (read-only, or with no rights at all) are removed too, which
// for a user who is not root takes opening them first.
TEST(Harness, TempDirRemovesClosedFolders) {
    fs::path gone;
    {
        th::TempDir dir;
        gone = dir.path();
        th::write_file(dir / "read-only/file", "x");
        th::write_file(dir / "closed/inner/file", "x");
        fs::permissions(dir / "read-only", fs::perms::owner_read | fs::perms::owner_exec, fs::perm_options::replace);
        fs::permissions(dir / "closed/inner", fs::perms::none, fs::perm_options::replace);
        fs::permissions(dir / "closed", fs::perms::none, fs::perm_options::replace);
        fs::permissions(dir.path(), fs::perms::owner_read | fs::perms::owner_exec, fs::perm_options::replace);
    }
    EXPECT_FALSE(fs::exists(gone));
}

// `make test` typed in a terminal runs to its end: the test program lets go of the terminal
// it was started from, so that neither the code under test (an interactive bash run by the
// alias runner) nor a program the harness starts can take the terminal over and leave the
// tests stopped in the background. The test runs itself in a terminal of its own.
TEST(Harness, NoTestTakesTheTerminalItWasStartedFrom) {
    if (std::getenv("VEMTORA_TEST_IN_TERMINAL")) {
        const int terminal = ::open("/dev/tty", O_RDWR | O_NOCTTY);
        EXPECT_LT(terminal, 0) << "the test program still has its terminal";
        if (terminal >= 0) ::close(terminal);
        const auto o = th::run({.args = {"-c", "exec 3<>/dev/tty"}, .cwd = fs::current_path(), .program = "sh"});
        EXPECT_NE(o.status, 0) << "a program the harness started could open the terminal";
        return;
    }
    th::TempDir tmp;
    th::Terminal terminal(tmp.path(), {{"VEMTORA_TEST_IN_TERMINAL", "1"}});
    ASSERT_EQ(terminal.wait_for_prompt(), 0);
    terminal.type(fs::read_symlink("/proc/self/exe").string() + " --gtest_filter=" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->test_suite_name() + "." +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name() + "\n");
    EXPECT_EQ(terminal.wait_for_prompt(), 0) << terminal.shown();
}
