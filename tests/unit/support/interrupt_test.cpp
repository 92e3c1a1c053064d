#include "support/interrupt.hpp"
#include "support/process.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>

#include "harness.hpp"
#include "support/files.hpp"

namespace fs = std::filesystem;

// An ending signal outside a child run ends the program by that signal at once, and
// the temporary files registered at that moment go with it; the rest stay.
TEST(Interrupt, SignalOutsideChildRunRemovesRegisteredTemporaries) {
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
        SCOPED_TRACE(strsignal(sig));
        th::TempDir dir;
        const fs::path kept = dir / "kept", released = dir / "released", pending = dir / "sub/.page.html.tmp-1";
        for (const auto& p : {kept, released, pending}) th::write_file(p, "x");
        pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            support::install_interrupt_handlers();
            { support::RemoveOnSignal done(released); }
            // A relative name is taken from the folder current at registration.
            ::chdir((dir / "sub").c_str());
            support::RemoveOnSignal open(".page.html.tmp-1");
            ::chdir("/");
            ::raise(sig);
            ::_exit(0);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFSIGNALED(status)) << status;
        EXPECT_EQ(WTERMSIG(status), sig);
        EXPECT_TRUE(fs::exists(kept));
        EXPECT_TRUE(fs::exists(released));
        EXPECT_FALSE(fs::exists(pending));
    }
}

// A process that a finished child left running in the background belongs to the program
// too: when an ending signal ends the program, it ends with it, even one that made itself
// a session of its own.
TEST(Interrupt, SignalOutsideChildRunEndsWhatChildrenLeftBehind) {
    for (const char* start : {"sleep 300", "setsid sleep 300"}) {
        SCOPED_TRACE(start);
        th::TempDir dir;
        const fs::path pid_file = dir / "pid";
        pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            support::install_interrupt_handlers();
            auto r = support::run_process(
                {"sh", "-c", std::string(start) + " </dev/null >/dev/null 2>&1 & echo $!"});
            th::write_file(pid_file, r.out);
            ::raise(SIGTERM);
            ::_exit(0);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
        const int left = th::wait_for_pid(pid_file);
        ASSERT_GT(left, 0);
        EXPECT_FALSE(th::process_exists(left)) << "a process outlived the program";
        if (th::process_exists(left)) ::kill(left, SIGKILL);
    }
}

// SIGPIPE is ignored: a write to a pipe whose reader has gone fails (EPIPE) where the
// program stands instead of ending it; a program it starts gets the default back, so a
// pipeline of its own ends as usual.
TEST(Interrupt, ClosedPipeFailsTheWriteAndChildrenGetTheDefault) {
    th::TempDir dir;
    const fs::path report = dir / "report";
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        support::install_interrupt_handlers();
        int p[2];
        if (::pipe(p) != 0) ::_exit(2);
        ::close(p[0]);
        const bool failed = ::write(p[1], "x", 1) < 0 && errno == EPIPE;
        // `yes` ends by the signal (status 128 + 13) once `head` has gone.
        auto r = support::run_process({"sh", "-c", "(yes; echo $? >&2) | head -c 1 >/dev/null"});
        th::write_file(report, std::string(failed ? "EPIPE" : "no error") + ", yes: " + r.err);
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(th::read_file(report), "EPIPE, yes: 141\n");
}

// Limits and what a parent passes on: a write past the file-size limit (ulimit -f) fails
// with its reason instead of ending the program with a partial file left, and the
// programs it starts get that signal's default back; a parent that ignores SIGCHLD (which
// would have every child reaped unseen) does not keep the program from waiting for its
// children.
TEST(Interrupt, FileSizeLimitFailsTheWriteAndAnIgnoredChildSignalIsUndone) {
    th::TempDir dir;
    const fs::path report = dir / "report";
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        ::signal(SIGCHLD, SIG_IGN);
        support::install_interrupt_handlers();
        rlimit previous{};
        ::getrlimit(RLIMIT_FSIZE, &previous);
        const rlimit small{4096, previous.rlim_max};
        ::setrlimit(RLIMIT_FSIZE, &small);
        std::string result;
        try {
            support::write_file_atomic(dir / "big", std::string(100000, 'x'));
            result = "written";
        } catch (const std::exception& e) {
            result = support::failure_reason(e);
        }
        ::setrlimit(RLIMIT_FSIZE, &previous);
        for (const auto& entry : fs::directory_iterator(dir.path())) result += ", left " + entry.path().filename().string();
        for (bool contained : {false, true}) {
            try {
                const auto run = support::run_process({"grep", "^SigIgn:", "/proc/self/status"}, {.contained = contained});
                const unsigned long long ignored = std::stoull(run.out.substr(run.out.find(':') + 1), nullptr, 16);
                const unsigned long long defaults = (1ull << (SIGPIPE - 1)) | (1ull << (SIGXFSZ - 1));
                result += std::string(", ") + ((ignored & defaults) ? "ignored" : "defaults") + " " +
                          std::to_string(run.status);
            } catch (const std::exception& e) {
                result += std::string(", ") + e.what();
            }
        }
        th::write_file(report, result);
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(th::read_file(report), "File too large, defaults 0, defaults 0");
}

// A CPU-time limit reached (ulimit -t) ends the program as SIGTERM does, its temporary
// files taken along, and a line says why.
TEST(Interrupt, CpuLimitEndsTheProgramWithALine) {
    th::TempDir dir;
    const fs::path pending = dir / ".page.html.tmp-1", said = dir / "said";
    th::write_file(pending, "x");
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        const int err = ::open(said.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (err < 0 || ::dup2(err, 2) < 0) ::_exit(100);
        const rlimit no_core{0, 0};
        ::setrlimit(RLIMIT_CORE, &no_core);
        support::install_interrupt_handlers();
        support::RemoveOnSignal open(pending);
        rlimit cpu{};
        ::getrlimit(RLIMIT_CPU, &cpu);
        cpu.rlim_cur = 1;
        ::setrlimit(RLIMIT_CPU, &cpu);
        volatile unsigned long spin = 0;
        for (;;) spin = spin + 1;
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGXCPU) << status;
    EXPECT_FALSE(fs::exists(pending));
    EXPECT_EQ(th::read_file(said), "Error: CPU time limit exceeded.\n");
}

#ifdef VEMTORA_SIGNAL_RECORDER
// The terminal sends Ctrl-C to its whole foreground group, the agent included: the
// program does not pass it on a second time (an agent that takes a second Ctrl-C as "force
// quit" would be forced out by one key press), while a signal sent to the program alone
// (`kill`, a service manager) still is passed on. Either way the agent gets one.
TEST(Interrupt, AgentGetsOneSignalWhetherTheTerminalOrAProcessSentIt) {
    for (bool from_terminal : {true, false}) {
        SCOPED_TRACE(from_terminal ? "Ctrl-C on the terminal" : "kill");
        th::TempDir dir;
        const fs::path got = dir / "got", pid_file = dir / "pid", release = dir / "release";
        const int terminal = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        ASSERT_GE(terminal, 0);
        ASSERT_EQ(::grantpt(terminal), 0);
        ASSERT_EQ(::unlockpt(terminal), 0);
        const std::string terminal_name = ::ptsname(terminal);
        pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            // The terminal's session leader, so its group is the terminal's foreground one.
            ::setsid();
            const int fd = ::open(terminal_name.c_str(), O_RDWR);
            if (fd < 0) ::_exit(100);
            ::dup2(fd, 0);
            support::install_interrupt_handlers();
            try {
                support::run_process({VEMTORA_SIGNAL_RECORDER, got.string(), pid_file.string(), release.string()},
                                     {.contained = true});
            } catch (const support::Interrupted& interrupted) {
                ::_exit(interrupted.signal());
            }
            ::_exit(0);
        }
        th::wait_for_pid(pid_file);
        if (from_terminal) {
            ASSERT_EQ(::write(terminal, "\x03", 1), 1);
        } else {
            ::kill(pid, SIGINT);
        }
        th::wait_until([&] { return !th::read_file(got).empty(); });
        th::write_file(release, "");
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        ::close(terminal);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == SIGINT) << status;
        EXPECT_EQ(th::read_file(got), from_terminal ? "terminal\n" : "process\n");
    }
}
#endif
