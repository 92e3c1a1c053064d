// The process runner on POSIX systems: posix_spawn, both pipes drained with poll; on
// Linux a contained child through a guardian of its tree.
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#ifdef __linux__
#include <sys/prctl.h>
#include <sys/syscall.h>
#endif
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <system_error>

#include "support/env.hpp"
#include "support/interrupt.hpp"
#include "support/paths.hpp"
#include "support/pipe.hpp"
#include "support/process.hpp"
#include "support/process_internal.hpp"
#include "support/text.hpp"

extern char** environ;

namespace support {

namespace fs = std::filesystem;
using process_detail::append_tail;
using process_detail::cut_to_tail;

bool is_windows() { return false; }

std::optional<size_t> argument_size_limit() {
#ifdef __linux__
    // The kernel's MAX_ARG_STRLEN, counted with the NUL that ends the argument.
    const long page = ::sysconf(_SC_PAGESIZE);
    if (page > 0) return static_cast<size_t>(page) * 32 - 1;
#endif
    return std::nullopt;
}

std::optional<fs::path> find_executable(const std::string& name) {
    if (name.empty()) return std::nullopt;
    auto usable = [](const fs::path& p) {
        std::error_code ec;
        return fs::is_regular_file(p, ec) && ::access(p.c_str(), X_OK) == 0;
    };
    if (name.find('/') != std::string::npos) {
        fs::path p = path_from_utf8(name);
        return usable(p) ? std::optional(p) : std::nullopt;
    }
    for (const auto& dir : split(get_env("PATH").value_or(""), ":")) {
        // An empty or relative entry would mean the current folder (or one below it), where
        // a cloned repository may carry a `git` or an `agy` of its own.
        const fs::path folder = path_from_utf8(dir);
        if (!is_absolute_path(folder)) continue;
        fs::path candidate = folder / path_from_utf8(name);
        if (usable(candidate)) return candidate;
    }
    return std::nullopt;
}

namespace {

// How long a child may take to end after the signal was passed on before it is killed.
constexpr auto kill_grace = std::chrono::seconds(2);

// A job's hold on the terminal (RunOptions::job), once its leader runs.
struct Job {
    int terminal = -1;  // the controlling terminal
    pid_t group = 0;    // the job's process group, led by the child
    pid_t watch = -1;   // the stop watch in it (start_stop_watch), or -1

    bool active() const { return group > 0; }

    // Makes `to` the terminal's foreground process group. Asked from the background, the
    // system would stop this program for it (SIGTTOU) unless the signal is held.
    void hand_terminal(pid_t to) const {
        sigset_t ttou, before;
        sigemptyset(&ttou);
        sigaddset(&ttou, SIGTTOU);
        ::pthread_sigmask(SIG_BLOCK, &ttou, &before);
        while (::tcsetpgrp(terminal, to) != 0 && errno == EINTR) {
        }
        ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
    }

    // Whether the watch has stopped since it was last looked at (a stop is told only
    // while it lasts).
    bool watch_stopped() const {
        int status = 0;
        return watch > 0 && ::waitpid(watch, &status, WNOHANG | WUNTRACED) == watch && WIFSTOPPED(status);
    }

    // Ctrl-Z, as a shell takes it for its foreground job: the whole job stops (SIGSTOP, which
    // nothing ignores), the terminal comes back with this program's modes, and this program
    // stops as well, so that the user's shell has the terminal; continued (`fg`), it hands
    // the job the terminal again with the job's own modes and continues it. Where nothing
    // could continue this program (its process group is orphaned) the stop is not taken,
    // and the job goes on at once.
    void stop_and_continue() const {
        ::kill(-group, SIGSTOP);
        termios modes{};
        const bool job_modes = ::tcgetattr(terminal, &modes) == 0;
        hand_terminal(::getpgrp());
        restore_terminal_modes();
        ::kill(::getpid(), SIGTSTP);
        if (job_modes) ::tcsetattr(terminal, TCSADRAIN, &modes);
        hand_terminal(group);
        ::kill(-group, SIGCONT);
    }

    // Passes an ending signal to the whole job, a stopped one woken to take it.
    void pass(int sig) const {
        ::kill(-group, sig);
        ::kill(-group, SIGCONT);
    }

    // Once the leader has ended: the watch ends, and the terminal comes back.
    void end() {
        if (!active()) return;
        if (watch > 0) {
            ::kill(watch, SIGKILL);
            while (::waitpid(watch, nullptr, 0) < 0 && errno == EINTR) {
            }
            watch = -1;
        }
        hand_terminal(::getpgrp());
        group = 0;
    }
};

// Passes the ending signal on (unless the child got it from the system too), kills the
// child when it outlives the grace, waits for it, ends whatever else it started, takes the
// terminal back from a `job`, puts back the terminal's modes when it `had_terminal`, and
// unwinds. The pipes are no longer read: a grandchild may hold them open.
[[noreturn]] void end_child(pid_t pid, int sig, bool had_terminal, Job& job) {
    // One Ctrl-C is one: the child had the terminal's own already. The program's own CPU
    // limit is not the child's: it is ended as SIGTERM ends it. A job is not in this
    // program's process group: whatever came is passed on to all of it.
    const int passed = sig == SIGXCPU ? SIGTERM : sig;
    if (job.active()) job.pass(passed);
    else if (!interrupt_detail::pending_signal_reached_group()) ::kill(pid, passed);
    const auto give_up = std::chrono::steady_clock::now() + kill_grace;
    int status = 0;
    for (;;) {
        pid_t done = ::waitpid(pid, &status, WNOHANG);
        if (done == pid || (done < 0 && errno != EINTR)) break;
        if (std::chrono::steady_clock::now() >= give_up) {
            ::kill(job.active() ? -job.group : pid, SIGKILL);
            while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
            }
            break;
        }
        ::poll(nullptr, 0, 20);
    }
    job.end();
    // Before anything unwinds, so that no process of the child's can still change a file
    // once the clean-ups have run.
    end_descendants();
    if (had_terminal) restore_terminal_modes();
    throw Interrupted(sig);
}

// The foreground child stopped itself: this program stops as well (as a job stopped from
// the terminal would), so that the shell takes the terminal back, and continues the child
// once it is continued itself (`fg`), as script(1) and sudo do. Where nothing could
// continue this program (its process group is orphaned), the stop is not taken and the
// child goes on at once.
void stop_with_child(pid_t pid) {
    ::kill(::getpid(), SIGTSTP);
    ::kill(pid, SIGCONT);
}

struct Fd {
    int fd = -1;
    ~Fd() {
        if (fd >= 0) ::close(fd);
    }
    void reset() {
        if (fd >= 0) ::close(fd);
        fd = -1;
    }
};

// One of the child's standard streams put somewhere else than this program's: a pipe's
// writing end, or the null device opened with `null_flags`.
struct Redirect {
    int target = -1;
    int from = -1;
    int null_flags = 0;
};
struct Redirects {
    Redirect list[3];
    int count = 0;
    void add(Redirect r) { list[count++] = r; }
};

// The spawn's file actions and attributes, made and destroyed together. Every set-up
// call is checked: a child started without a redirection it was asked for would write
// where it must not, or read the user's own input.
class SpawnSetUp {
  public:
    explicit SpawnSetUp(const std::string& name) : name_(name) {
        check(posix_spawn_file_actions_init(&actions_));
        actions_made_ = true;
        check(posix_spawnattr_init(&attributes_));
        attributes_made_ = true;
    }
    ~SpawnSetUp() {
        if (attributes_made_) posix_spawnattr_destroy(&attributes_);
        if (actions_made_) posix_spawn_file_actions_destroy(&actions_);
    }
    SpawnSetUp(const SpawnSetUp&) = delete;
    SpawnSetUp& operator=(const SpawnSetUp&) = delete;

    // The result of a set-up call: a failure fails the run with the system's reason.
    void check(int rc) const {
        if (rc != 0) throw ProcessError(name_ + ": " + std::strerror(rc));
    }
    posix_spawn_file_actions_t* actions() { return &actions_; }
    posix_spawnattr_t* attributes() { return &attributes_; }

  private:
    std::string name_;
    posix_spawn_file_actions_t actions_{};
    posix_spawnattr_t attributes_{};
    bool actions_made_ = false;
    bool attributes_made_ = false;
};

// posix_spawn with the redirections, the signal mask `mask` and the defaults of SIGPIPE and
// SIGXFSZ back (the program ignores them, see interrupt.hpp; a pipeline of the child's own
// ends as usual when its reader goes), in a session of its own with `new_session`. 0 or
// the system's error number.
int spawn(pid_t& pid, const char* program, char* const* args, const Redirects& redirects, const sigset_t& mask,
          bool new_session, const std::string& name) {
    SpawnSetUp set_up(name);
    posix_spawn_file_actions_t* fa = set_up.actions();
    for (int i = 0; i < redirects.count; ++i) {
        const Redirect& r = redirects.list[i];
        if (r.from >= 0) set_up.check(posix_spawn_file_actions_adddup2(fa, r.from, r.target));
        else set_up.check(posix_spawn_file_actions_addopen(fa, r.target, "/dev/null", r.null_flags, 0));
    }
    posix_spawnattr_t* attr = set_up.attributes();
    set_up.check(posix_spawnattr_setsigmask(attr, &mask));
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    sigaddset(&defaults, SIGXFSZ);
    set_up.check(posix_spawnattr_setsigdefault(attr, &defaults));
    short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
#ifdef POSIX_SPAWN_SETSID
    if (new_session) flags |= POSIX_SPAWN_SETSID;
#else
    if (new_session) return ENOSYS;
#endif
    set_up.check(posix_spawnattr_setflags(attr, flags));
    return ::posix_spawn(&pid, program, fa, attr, args, environ);
}

#ifdef __linux__

// A contained child is started by a guardian, a copy of this process that only waits: it
// is the parent of the child and of all the child leaves behind (their subreaper), passes
// on the signals this program sends it, ends them all once the child has ended, and then
// ends the way the child ended. The system tells it when this program has ended, however
// it ended (SIGKILL, the OOM killer), and it ends the whole tree then too; the child is
// told likewise when the guardian ends. It keeps this program's descriptors until it
// ends, the run's locks among them, so that a lock taken for the run is free for another
// run only once nothing of this one's runs. After the fork only async-signal-safe calls
// are made: another thread may have held a lock at that moment.
namespace guarded {

// Sent by the system to the guardian when this program has ended.
constexpr int parent_gone = SIGUSR1;
constexpr int ending_signals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

struct Start {
    const char* program;
    char* const* args;
    Redirects redirects;
    // This program's descriptors of the pipes, which the guardian does not keep.
    int pipe_ends[4];
    // The terminal that a job is handed (RunOptions::job), or -1.
    int job_terminal = -1;
    // The program runs in a session of its own (RunOptions::no_terminal).
    bool new_session = false;
};

void report(int fd, int error) {
    const ssize_t written = ::write(fd, &error, sizeof error);
    (void)written;
}

[[noreturn]] void fail(int report_fd) {
    report(report_fd, errno);
    ::_exit(127);
}

// In the child: the redirections, the signals as a spawned child gets them, then the
// program. A failure is reported through `report_fd` as its error number.
[[noreturn]] void exec_program(const Start& start, const sigset_t& mask, int report_fd) {
    if (start.new_session && ::setsid() < 0) fail(report_fd);
    for (int i = 0; i < start.redirects.count; ++i) {
        const Redirect& r = start.redirects.list[i];
        const int fd = r.from >= 0 ? r.from : ::open("/dev/null", r.null_flags | O_CLOEXEC);
        if (fd < 0) fail(report_fd);
        if (fd == r.target ? ::fcntl(fd, F_SETFD, 0) < 0 : ::dup2(fd, r.target) < 0) fail(report_fd);
        if (r.from < 0 && fd != r.target) ::close(fd);
    }
    // The program's handlers would run here until the exec; an ignored signal stays ignored.
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    for (int sig : ending_signals) {
        struct sigaction now {};
        if (::sigaction(sig, nullptr, &now) == 0 && now.sa_handler != SIG_IGN) ::sigaction(sig, &action, nullptr);
    }
    ::sigaction(SIGPIPE, &action, nullptr);
    ::sigaction(SIGXFSZ, &action, nullptr);
    ::sigprocmask(SIG_SETMASK, &mask, nullptr);
    ::execve(start.program, start.args, environ);
    fail(report_fd);
}

// Ends the guardian as the child ended: with its exit status, or by its signal.
[[noreturn]] void end_as(int status) {
    if (WIFEXITED(status)) ::_exit(WEXITSTATUS(status));
    interrupt_detail::end_by_signal(WIFSIGNALED(status) ? WTERMSIG(status) : SIGKILL);
}

[[noreturn]] void guard(pid_t parent, const Start& start, const sigset_t& mask, int report_fd) {
    sigset_t waited;
    sigemptyset(&waited);
    for (int sig : ending_signals) sigaddset(&waited, sig);
    sigaddset(&waited, SIGCHLD);
    sigaddset(&waited, parent_gone);
    ::sigprocmask(SIG_BLOCK, &waited, nullptr);
    ::prctl(PR_SET_PDEATHSIG, parent_gone, 0, 0, 0);
    if (::getppid() != parent) ::_exit(127);  // gone before the guardian could be told
    ::prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0);
    const pid_t self = ::getpid();
    const pid_t child = ::fork();
    if (child == 0) {
        // The child too ends when its guardian does, which only SIGKILL ends early.
        ::prctl(PR_SET_PDEATHSIG, SIGKILL, 0, 0, 0);
        if (::getppid() != self) ::_exit(127);
        exec_program(start, mask, report_fd);
    }
    if (child < 0) {
        report(report_fd, errno);
        ::_exit(127);
    }
    ::close(report_fd);
    for (int fd : start.pipe_ends)
        if (fd >= 0) ::close(fd);
    int status = 0;
    for (;;) {
        siginfo_t info{};
        const int sig = ::sigwaitinfo(&waited, &info);
        if (sig == SIGCHLD) {
            bool ended = false;
            int reaped = 0;
            for (pid_t done; (done = ::waitpid(-1, &reaped, WNOHANG)) > 0;)
                if (done == child) {
                    status = reaped;
                    ended = true;
                }
            if (ended) break;
        } else if (sig == parent_gone) {
            if (::getppid() != parent) {
                end_descendants();
                ::_exit(1);
            }
        } else if (sig > 0 && info.si_code == SI_USER && info.si_pid == parent) {
            // What this program passes on; the terminal's own signals reach the child
            // directly, as they did before.
            ::kill(child, sig);
        }
    }
    end_descendants();
    end_as(status);
}

// In the child of a foreground run: it ends when this program does (SIGKILL included),
// and otherwise runs as a program started by hand. A job leads a process group of its own
// and takes the terminal before the program starts, as a shell's child does, so that a
// shell it runs finds itself the terminal's foreground job and takes nothing.
[[noreturn]] void exec_foreground(pid_t parent, const Start& start, const sigset_t& mask, int report_fd) {
    ::prctl(PR_SET_PDEATHSIG, SIGKILL, 0, 0, 0);
    if (::getppid() != parent) ::_exit(127);  // gone before the child could be told
    if (start.job_terminal >= 0 && ::setpgid(0, 0) == 0) Job{.terminal = start.job_terminal}.hand_terminal(::getpid());
    exec_program(start, mask, report_fd);
}

// A member of a job's process group that only waits, with Ctrl-Z's default (a stop) and the
// interrupt keys ignored: bash runs a simple command in place of itself with Ctrl-Z still
// ignored, as its own job control leaves it, so only a stop of this process tells that the
// user typed Ctrl-Z. It ends with this program, and is ended with the job. Its id, or -1.
pid_t start_stop_watch(pid_t job) {
    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL, 0, 0, 0);
        if (::getppid() != parent || ::setpgid(0, job) != 0) ::_exit(0);
        struct sigaction action {};
        sigemptyset(&action.sa_mask);
        action.sa_handler = SIG_DFL;
        ::sigaction(SIGTSTP, &action, nullptr);
        action.sa_handler = SIG_IGN;
        for (int sig : {SIGINT, SIGQUIT, SIGHUP, SIGTERM}) ::sigaction(sig, &action, nullptr);
        sigset_t none;
        sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        for (;;) ::pause();
    }
    if (pid > 0) ::setpgid(pid, job);  // whichever of the two comes first
    return pid;
}

// Starts the guardian, which starts the program, or with `foreground` the program itself:
// 0 once the program runs, else the system's error number (the process started has then
// been waited for).
int start(pid_t& pid, const Start& start, const sigset_t& mask, bool foreground) {
    int report[2];
    if (!open_pipe(report)) return errno;
    const pid_t parent = ::getpid();
    pid = ::fork();
    if (pid == 0) {
        if (foreground) exec_foreground(parent, start, mask, report[1]);
        guard(parent, start, mask, report[1]);
    }
    const int fork_error = errno;
    ::close(report[1]);
    if (pid < 0) {
        ::close(report[0]);
        return fork_error;
    }
    // The program's exec closes the last writing end; a failure comes as its number.
    int error = 0;
    ssize_t got;
    while ((got = ::read(report[0], &error, sizeof error)) < 0 && errno == EINTR) {
    }
    ::close(report[0]);
    if (got != static_cast<ssize_t>(sizeof error)) return 0;
    while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
    return error;
}

}  // namespace guarded

#endif

// One child's run, in the steps of ninja's Subprocess: start it, read its pipes as they
// become ready until it has ended, then finish with what is left in them and its status.
class ChildRun {
  public:
    ChildRun(const std::vector<std::string>& argv, const RunOptions& options) : argv_(argv), options_(options) {}
    ~ChildRun() {
        job_.end();
        if (watched_) interrupt_detail::unwatch_child();
    }
    ChildRun(const ChildRun&) = delete;
    ChildRun& operator=(const ChildRun&) = delete;

    // Starts the program at `program` with the run's redirections, and watches it.
    void start(const std::string& program) {
        open_pipes();
        // A contained child's guardian ends its tree before it ends itself; killed itself
        // (the OOM killer, a wrong `kill -9`), it hands the tree to this program, the
        // subreaper, which tells it from the children it had before by this list.
        if (options_.contained) children_before_ = interrupt_detail::child_processes();
        if (options_.job) terminal_.fd = owned_terminal();
        const int rc = spawn_watched(program);
        if (rc != 0) throw ProcessError(argv_[0] + ": " + std::strerror(rc));
        out_w_.reset();
        err_w_.reset();
        watch_for_end();
    }

    // Reads the pipes until the child has ended. The child is done when it has ended, not
    // when its pipes close: a job it left in the background (`cmd &` in a git hook, in the
    // agent) may hold them open for ever.
    void wait() {
        while (!ended()) wait_for_ready();
    }

    // What is left in the pipes, the watch's end and the child's status.
    ProcessResult finish() {
        read_what_is_left();
        // A signal that came after the last look but before the child was waited for.
        int late = 0;
        {
            SignalsHeld hold;
            late = interrupt_detail::unwatch_child();
        }
        // The guardian killed: what it held is ended now, while a lock the caller holds for
        // the run still keeps the next run out.
        if (options_.contained && WIFSIGNALED(status_)) interrupt_detail::end_children_except(children_before_);
        job_.end();
        // A child that had the terminal may have left its modes changed (a raw mode, echo
        // off), whether a signal ended it or it ended by itself without putting them back.
        if (!options_.null_stdin) restore_terminal_modes();
        if (late) throw Interrupted(late);
        cut_to_tail(result_.out, options_.tail_limit, result_.out_left_out);
        cut_to_tail(result_.err, options_.tail_limit, result_.err_left_out);
        result_.status =
            WIFEXITED(status_) ? WEXITSTATUS(status_) : WIFSIGNALED(status_) ? -WTERMSIG(status_) : -1;
        return std::move(result_);
    }

  private:
    static void make_pipe(Fd& r, Fd& w) {
        int p[2];
        if (!open_pipe(p)) throw std::system_error(errno, std::generic_category(), "pipe");
        r.fd = p[0];
        w.fd = p[1];
    }

    void open_pipes() {
        if (options_.out == Output::capture) make_pipe(out_r_, out_w_);
        if (options_.err == Output::capture) make_pipe(err_r_, err_w_);
    }

    // Where the child's standard streams go: a pipe, the null device, or this program's.
    Redirects redirects() const {
        Redirects redirects;
        auto route = [&](Output mode, const Fd& w, int target) {
            if (mode == Output::capture) redirects.add({.target = target, .from = w.fd});
            else if (mode == Output::discard) redirects.add({.target = target, .null_flags = O_WRONLY});
        };
        route(options_.out, out_w_, 1);
        route(options_.err, err_w_, 2);
        if (options_.null_stdin) redirects.add({.target = 0, .null_flags = O_RDONLY});
        return redirects;
    }

    // Starts the child and watches it: 0, or the system's error number.
    int spawn_watched(const std::string& program) {
        std::vector<char*> args;
        args.reserve(argv_.size() + 1);
        for (const auto& a : argv_) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        const Redirects routed = redirects();
        // Ending signals wait until the child is watched, so none falls between its start
        // and the watch; the child itself starts with the mask as it was.
        SignalsHeld hold;
        int rc = 0;
#ifdef __linux__
        if (options_.contained || options_.foreground || options_.job)
            rc = guarded::start(pid_, {.program = program.c_str(), .args = args.data(), .redirects = routed,
                                       .pipe_ends = {out_r_.fd, out_w_.fd, err_r_.fd, err_w_.fd},
                                       .job_terminal = terminal_.fd, .new_session = options_.no_terminal},
                                hold.previous_mask(), !options_.contained);
        else
#endif
            rc = spawn(pid_, program.c_str(), args.data(), routed, hold.previous_mask(), options_.no_terminal,
                       argv_[0]);
        if (rc != 0) {
            // A job that took the terminal and then failed to start leaves it to no one.
            if (terminal_.fd >= 0) Job{.terminal = terminal_.fd}.hand_terminal(::getpgrp());
            return rc;
        }
#ifdef __linux__
        // The child leads a group of its own only when it could take the terminal.
        if (terminal_.fd >= 0 && ::getpgid(pid_) == pid_)
            job_ = {.terminal = terminal_.fd, .group = pid_, .watch = guarded::start_stop_watch(pid_)};
#endif
        interrupt_detail::watch_child(pid_, options_.foreground || options_.job);
        watched_ = true;
        return 0;
    }

    // Where the system gives one, a descriptor that becomes readable when the child ends
    // wakes the wait at once; elsewhere the wait looks again after a moment.
    void watch_for_end() {
#if defined(__linux__) && defined(SYS_pidfd_open)
        end_.fd = static_cast<int>(::syscall(SYS_pidfd_open, pid_, 0));
#endif
        // A foreground child or a job that stops tells only through a wait, so its run looks
        // again too.
        look_again_ms_ = options_.foreground || options_.job ? 100 : end_.fd >= 0 ? -1 : 50;
        fds_[0] = {out_r_.fd, POLLIN, 0};
        fds_[1] = {err_r_.fd, POLLIN, 0};
        fds_[2] = {interrupt_detail::wake_fd(), POLLIN, 0};
        fds_[3] = {end_.fd, POLLIN, 0};
    }

    // Whether the child has ended; an ending signal ends it, and a foreground child or a
    // job that stopped stops this program with it.
    bool ended() {
        const int wait_flags = WNOHANG | (options_.foreground || options_.job ? WUNTRACED : 0);
        for (;;) {
            if (int sig = interrupt_detail::pending_signal()) end_child(pid_, sig, !options_.null_stdin, job_);
            if (job_.watch_stopped()) {
                job_.stop_and_continue();
                continue;
            }
            const pid_t done = ::waitpid(pid_, &status_, wait_flags);
            if (done == pid_ && WIFSTOPPED(status_)) {
                if (job_.active()) job_.stop_and_continue();
                else stop_with_child(pid_);
                continue;
            }
            if (done == pid_) return true;
            if (done < 0 && errno != EINTR) throw std::system_error(errno, std::generic_category(), "waitpid");
            return false;
        }
    }

    // Waits until a pipe, the interrupt's wake or the child's end is ready, or the time to
    // look again has come, and reads the pipes that are.
    void wait_for_ready() {
        if (::poll(fds_, 4, look_again_ms_) < 0) {
            if (errno == EINTR) return;
            throw std::system_error(errno, std::generic_category(), "poll");
        }
        if (fds_[2].fd >= 0 && (fds_[2].revents & POLLIN)) interrupt_detail::drain_wake_fd();
        for (int i = 0; i < 2; ++i) {
            if (fds_[i].fd >= 0 && (fds_[i].revents & (POLLIN | POLLHUP | POLLERR))) on_pipe_ready(i);
        }
    }

    void on_pipe_ready(int i) {
        const ssize_t n = ::read(fds_[i].fd, buffer_, sizeof buffer_);
        if (n > 0) keep(i, static_cast<size_t>(n));
        else if (n == 0 || errno != EINTR) fds_[i].fd = -1;
    }

    // All the child wrote is in the pipes by now: reads what is there, and no more, so that
    // neither a job that still holds them nor one that writes on keeps the run waiting.
    void read_what_is_left() {
        for (int i = 0; i < 2; ++i) {
            int left = 0;
            if (fds_[i].fd < 0 || ::ioctl(fds_[i].fd, FIONREAD, &left) != 0) continue;
            while (left > 0) {
                const ssize_t n = ::read(fds_[i].fd, buffer_, std::min(sizeof buffer_, static_cast<size_t>(left)));
                if (n < 0 && errno == EINTR) continue;
                if (n <= 0) break;
                keep(i, static_cast<size_t>(n));
                left -= static_cast<int>(n);
            }
        }
    }

    // Keeps what pipe `i` (0 the output, 1 the errors) gave, to the run's limit.
    void keep(int i, size_t n) {
        std::string& sink = i == 0 ? result_.out : result_.err;
        size_t& left_out = i == 0 ? result_.out_left_out : result_.err_left_out;
        append_tail(sink, buffer_, n, options_.tail_limit, left_out);
    }

    // The controlling terminal, when this program is its foreground job (RunOptions::job).
    static int owned_terminal() {
        const int fd = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (fd >= 0 && ::tcgetpgrp(fd) == ::getpgrp()) return fd;
        if (fd >= 0) ::close(fd);
        return -1;
    }

    const std::vector<std::string>& argv_;
    const RunOptions& options_;
    Fd out_r_, out_w_, err_r_, err_w_;
    Fd terminal_;
    Job job_;
    std::vector<long> children_before_;
    pid_t pid_ = 0;
    bool watched_ = false;
    Fd end_;
    int look_again_ms_ = 50;
    pollfd fds_[4] = {};
    int status_ = 0;
    ProcessResult result_;
    char buffer_[65536];
};

}  // namespace

ProcessResult run_process(const std::vector<std::string>& argv, const RunOptions& options) {
    process_detail::refuse_unpassable(argv);
    // posix_spawnp reports a missing program only through the child's exit status (127
    // from glibc's fallback); look it up first so the caller gets a real start failure.
    auto program = find_executable(argv[0]);
    if (!program) throw ProcessError(argv[0] + ": command not found");
    ChildRun run(argv, options);
    run.start(*program);
    run.wait();
    return run.finish();
}

ProcessResult run_user_command(const std::string& command_text, const std::vector<std::string>& args,
                               const RunOptions& options) {
    // exec: the shell becomes the program, so that a signal passed on reaches the program
    // itself and the shell cannot end without it.
    std::vector<std::string> argv = {"sh", "-c", "exec " + command_text + " \"$@\"", "sh"};
    argv.insert(argv.end(), args.begin(), args.end());
    return run_process(argv, options);
}

std::string status_description(const std::vector<std::string>& argv, int status) {
    if (status < 0) return process_detail::command_named(argv) + " died with signal " + std::to_string(-status) + ".";
    return process_detail::exit_status_description(argv, status);
}

}  // namespace support
