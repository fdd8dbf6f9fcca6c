/* Runs a program, its input and output on /dev/null, and prints its peak
 * resident memory in kB (the kernel's ru_maxrss of the child) on stdout.
 * Exits 0 when the program ran and exited 0, else 1.
 *
 * A process keeps the largest resident size of every memory image it had,
 * through exec: a program spawned straight from the benchmark, a large
 * process, would report the benchmark's size whenever its own is smaller.
 * Forked from this small program, the child reports its own. */
#include <fcntl.h>
#include <stdio.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

int main(int argc, char** argv)
{
    if (argc < 2) {
        fprintf(stderr, "usage: %s PROGRAM [ARG...]\n", argv[0]);
        return 1;
    }
    fflush(stdout);
    pid_t pid = fork();
    if (pid < 0)
        return 1;
    if (pid == 0) {
        int devNull = open("/dev/null", O_RDWR);
        if (devNull < 0)
            _exit(127);
        dup2(devNull, STDIN_FILENO);
        dup2(devNull, STDOUT_FILENO);
        dup2(devNull, STDERR_FILENO);
        execv(argv[1], argv + 1);
        _exit(127);
    }
    int status = 0;
    struct rusage usage;
    if (wait4(pid, &status, 0, &usage) != pid)
        return 1;
    printf("%ld\n", usage.ru_maxrss);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? 0 : 1;
}
