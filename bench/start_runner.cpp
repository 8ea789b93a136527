// Starts one program with its output discarded and prints its wall time and processor time (user
// and system) in seconds and its peak resident memory in KiB, for process_start.py. A child's peak
// includes what it held as a copy of its parent before its exec, so the parent that forks it must
// be smaller than any program measured: this one holds little more than the C library.
#include <cstdio>
#include <ctime>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

double seconds(const timespec &time) { return double(time.tv_sec) + double(time.tv_nsec) / 1e9; }

double seconds(const timeval &time) { return double(time.tv_sec) + double(time.tv_usec) / 1e6; }

} // namespace

int main(int argc, char **argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: start_runner PROGRAM [ARGUMENT...]\n");
        return 2;
    }
    timespec start {};
    timespec end {};
    clock_gettime(CLOCK_MONOTONIC, &start);
    const pid_t child = fork();
    if (child == 0) {
        const int discarded = open("/dev/null", O_WRONLY | O_CLOEXEC);
        dup2(discarded, STDOUT_FILENO);
        dup2(discarded, STDERR_FILENO);
        execv(argv[1], argv + 1);
        _exit(127);
    }
    int status = 0;
    rusage usage {};
    if (child < 0 || wait4(child, &status, 0, &usage) != child)
        return 1;
    clock_gettime(CLOCK_MONOTONIC, &end);
    if (WIFEXITED(status) && WEXITSTATUS(status) == 127)
        return 1;
    std::printf("%.9f %.9f %ld\n", seconds(end) - seconds(start),
                seconds(usage.ru_utime) + seconds(usage.ru_stime), usage.ru_maxrss);
    return 0;
}
