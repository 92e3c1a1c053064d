#pragma once
// Ending signals (SIGINT, SIGTERM, SIGHUP, SIGQUIT, and SIGXCPU: a CPU-time limit reached,
// which is also said on standard error). While a child process runs, such a
// signal ends the child and unwinds the program as the Interrupted exception, so every
// clean-up on the way runs; at any other moment it ends the program at once, after
// removing the temporary files registered here. A question that waits for an answer
// takes SIGINT as "Aborted!" (console.hpp) and unwinds on the others too. On
// Windows the console's events stand for them: Ctrl-C for SIGINT, Ctrl-Break for
// SIGBREAK, a closed console (a log-off, a shutdown) for SIGTERM.
#include <csignal>
#include <filesystem>
#include <vector>

namespace support {

// The status of a Windows program that Ctrl-C ended (STATUS_CONTROL_C_EXIT).
inline constexpr unsigned long control_c_exit_status = 0xC000013Aul;

// Raised by run_process once the child that was running when an ending signal came
// has ended and been waited for, and by a question that waited for its answer (any
// ending signal but SIGINT). Deliberately no std::exception: the guards that turn
// ordinary failures into failure results must let it pass up to the program's top.
class Interrupted {
  public:
    explicit Interrupted(int signal) : signal_(signal) {}
    int signal() const { return signal_; }
    // The exit status of a program ended by the signal: 128 + the signal's number; on
    // Windows, where console events stand for the signals, the status of a program that
    // Ctrl-C ended.
    int exit_status() const {
#ifdef _WIN32
        return static_cast<int>(control_c_exit_status);
#else
        return 128 + signal_;
#endif
    }

  private:
    int signal_;
};

// Installs the handlers; called once at start-up. A signal that the program was
// started with ignored stays ignored (and so does it for the children). SIGPIPE is
// ignored, so that a write to a closed pipe fails (EPIPE), and so is SIGXFSZ, so that a
// write past a file-size limit fails (EFBIG); children get their defaults back. SIGCHLD
// is set to its default, whatever the program was started with. On Linux the
// program also becomes its descendants' subreaper: a process whose parent ends before it
// is handed to the program, not to the system, so end_descendants() can still reach it
// (the terminal, process groups and sessions are left as they are).
void install_interrupt_handlers();

// Ends the program once an interrupt has unwound it and every clean-up on the way has run:
// what a child left running is ended, the terminal's modes are put back, the standard
// streams are flushed, and the program ends by the signal itself, re-raised with its
// default action (no core dump), so that the shell sees the signal as it does for its own
// programs and a loop around the program stops. On Windows it ends as Ctrl-C ends a program.
[[noreturn]] void end_by_interrupt(const Interrupted& interrupt);

// Kills every process descended from this one that still runs and reaps it, so that none
// runs on once the program has ended by an ending signal. Only async-signal-safe calls.
// On Linux that is the whole tree (a daemon in a session of its own included); elsewhere
// only the children the program waits for are ended (by the process runner).
void end_descendants();

// Puts the terminal's modes back as they were when the handlers were installed, where
// standard input was a terminal then and this program is the terminal's foreground job
// now, as a shell does after a job: after every child that had the terminal, which may
// have left them changed however it ended, and before the program ends by an ending
// signal. Only async-signal-safe calls. On Windows the input console's mode (echo, line
// input); the code pages and the output modes are put back by restore_console.
void restore_terminal_modes();

// While alive, the file is removed when an ending signal ends the program, so that a
// temporary file written for a later rename is never left behind. A relative path is
// taken from the current folder now.
class RemoveOnSignal {
  public:
    explicit RemoveOnSignal(const std::filesystem::path& path);
    ~RemoveOnSignal();
    RemoveOnSignal(const RemoveOnSignal&) = delete;
    RemoveOnSignal& operator=(const RemoveOnSignal&) = delete;

  private:
    int slot_;
};

// While alive, ending signals wait and arrive when it goes: for a short step whose
// temporary files cannot be named ahead (a library's own), so it ends whole.
class SignalsHeld {
  public:
    SignalsHeld();
    ~SignalsHeld();
    SignalsHeld(const SignalsHeld&) = delete;
    SignalsHeld& operator=(const SignalsHeld&) = delete;
#ifndef _WIN32
    // The mask before: what a child started meanwhile must get.
    const sigset_t& previous_mask() const;
#endif

  private:
#ifndef _WIN32
    sigset_t saved_;
#endif
};

// While alive, an ending signal does not end the program at once: it is recorded, and a
// long step that a library runs (an archive's compression) asks `signal()` at its own
// safe points whether to stop; `check()` then unwinds with Interrupted. A signal that the
// step never took arrives when the watch goes, as if it had come just after the step.
class InterruptWatch {
  public:
    InterruptWatch();
    ~InterruptWatch();
    InterruptWatch(const InterruptWatch&) = delete;
    InterruptWatch& operator=(const InterruptWatch&) = delete;
    // The ending signal that came meanwhile; 0 when none.
    int signal() const;
    // Raises Interrupted for the signal that came, if one did.
    void check();

  private:
    bool taken_ = false;
};

namespace interrupt_detail {
// For the process runner. The child being waited for: an ending signal now marks
// itself as pending and wakes `wake_fd()` instead of ending the program. A child in the
// `foreground` alone answers SIGINT and SIGQUIT (it has the terminal and reads its keys
// itself); the other ending signals still end it.
void watch_child(long pid, bool foreground);
// Ends the watch; gives the ending signal that came meanwhile (0 when none).
int unwatch_child();
// The same for a question waiting for its answer (SIGINT is the question's own).
void watch_input();
int unwatch_input();
// The ending signal that came while the child ran (0 when none), and the read end of
// the pipe that is written to when one comes (-1 before the handlers are installed).
int pending_signal();
int wake_fd();
void drain_wake_fd();
#ifndef _WIN32
// This program's children now, and the end of every other one and all it started (as
// end_descendants ends them): what was handed to this program, the subreaper, since the
// list was taken. Linux only; elsewhere no child is listed and none is ended.
std::vector<long> child_processes();
void end_children_except(const std::vector<long>& kept);
// Whether the pending signal was sent by the system to the whole process group rather
// than by a process to this one: the terminal's keys (Ctrl-C) and its hang-up, which the
// children that share the group got themselves, so it is not passed on to them again.
bool pending_signal_reached_group();
// Ends this process by the signal as the signal's default action ends a program, but
// without a core dump, so that its parent sees what ended it. Only async-signal-safe calls.
[[noreturn]] void end_by_signal(int sig);
#endif
#ifdef _WIN32
// Windows: the event (a HANDLE) that is set when a console event comes while a child or
// a question is watched; and whether a question is watched now.
void* wake_event();
bool watching_input();
#endif
}  // namespace interrupt_detail

}  // namespace support
