// Counts the instructions a program executes between its int3 and its ud2 by single-stepping it
// under ptrace: an exact count that, unlike callgrind, runs every instruction the processor has.
// usage: step_count PROGRAM [ARGS...]   (sets GLIMMERPICK_STEP_MARKERS=1 for the program)
#include <sys/ptrace.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: step_count PROGRAM [ARGS...]\n");
        return 2;
    }
    const pid_t child = fork();
    if (child == 0) {
        setenv("GLIMMERPICK_STEP_MARKERS", "1", 1);
        ptrace(PTRACE_TRACEME, 0, nullptr, nullptr);
        execv(argv[1], argv + 1);
        _exit(127);
    }
    const auto fail = [&](const char* what, int status) {
        std::fprintf(stderr, "step_count: %s (status %#x)\n", what, status);
        kill(child, SIGKILL);
        waitpid(child, nullptr, 0);
        return 1;
    };
    int status = 0;
    waitpid(child, &status, 0); // stopped at the exec
    if (!WIFSTOPPED(status))
        return fail("the program did not start", status);
    ptrace(PTRACE_CONT, child, nullptr, nullptr);
    waitpid(child, &status, 0);
    if (!WIFSTOPPED(status) || WSTOPSIG(status) != SIGTRAP)
        return fail("no start marker", status);
    unsigned long long steps = 0;
    for (;;) {
        ptrace(PTRACE_SINGLESTEP, child, nullptr, nullptr);
        waitpid(child, &status, 0);
        if (!WIFSTOPPED(status))
            return fail("the program ended before its end marker", status);
        if (WSTOPSIG(status) == SIGILL)
            break;
        if (WSTOPSIG(status) != SIGTRAP)
            return fail("an unexpected signal", status);
        ++steps;
    }
    std::printf("%llu\n", steps);
    kill(child, SIGKILL);
    waitpid(child, &status, 0);
    return 0;
}
