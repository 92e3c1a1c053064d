/* A stand-in for an agent that handles SIGINT itself, for the tests of who sends it: each
 * SIGINT that reaches it adds a line to the file ARGV[1], "terminal" when the system sent
 * it to the whole group (the terminal's Ctrl-C), "process" when a process sent it with
 * kill(). Its process id and a line feed go to ARGV[2] once it listens; it ends when the
 * file ARGV[3] exists. */
#define _GNU_SOURCE
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

static const char* record;

static void on_interrupt(int sig, siginfo_t* info, void* context) {
    (void)sig;
    (void)context;
    const char* line = info->si_code == SI_KERNEL ? "terminal\n" : "process\n";
    const int fd = open(record, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd >= 0) {
        ssize_t written = write(fd, line, strlen(line));
        (void)written;
        close(fd);
    }
}

int main(int argc, char** argv) {
    if (argc != 4) return 2;
    record = argv[1];
    struct sigaction action;
    memset(&action, 0, sizeof action);
    action.sa_sigaction = on_interrupt;
    action.sa_flags = SA_SIGINFO | SA_RESTART;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, NULL);
    char temporary[4096];
    snprintf(temporary, sizeof temporary, "%s.tmp", argv[2]);
    FILE* pid_file = fopen(temporary, "w");
    if (!pid_file) return 2;
    fprintf(pid_file, "%d\n", (int)getpid());
    fclose(pid_file);
    rename(temporary, argv[2]);
    const struct timespec pause = {0, 10 * 1000 * 1000};
    while (access(argv[3], F_OK) != 0) nanosleep(&pause, NULL);
    return 0;
}
