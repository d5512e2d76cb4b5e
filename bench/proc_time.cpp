// proc_time [-n N] PROGRAM ARGS...: runs PROGRAM (searched in PATH, with the
// current folder and console) N times in a row (default 1) and prints one
// line to standard output:
//   <wall seconds per run> <peak resident KiB> <exit status>
// The time runs from just before the first spawn to the return of the last
// wait4; the peak resident set is the largest of the children's own (wait4
// rusage); the status is the first non-zero one, or 0.  Many runs inside one
// timing keep a run of a few milliseconds clear of the timer's own noise.
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

extern char** environ;

int main(int argc, char** argv) {
  long runs = 1;
  int first = 1;
  if (argc > 3 && std::strcmp(argv[1], "-n") == 0) {
    runs = std::atol(argv[2]);
    first = 3;
  }
  if (argc <= first || runs < 1) {
    std::fprintf(stderr, "usage: proc_time [-n N] PROGRAM ARGS...\n");
    return 2;
  }
  timespec start{}, stop{};
  long peak = 0;
  int code = 0;
  clock_gettime(CLOCK_MONOTONIC, &start);
  for (long r = 0; r < runs; ++r) {
    pid_t pid;
    if (posix_spawnp(&pid, argv[first], nullptr, nullptr, argv + first, environ) != 0) {
      std::perror(argv[first]);
      return 2;
    }
    int status = 0;
    rusage usage{};
    if (wait4(pid, &status, 0, &usage) != pid) {
      std::perror("wait4");
      return 2;
    }
    if (usage.ru_maxrss > peak) peak = usage.ru_maxrss;
    const int c = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    if (code == 0) code = c;
  }
  clock_gettime(CLOCK_MONOTONIC, &stop);
  const double wall = double(stop.tv_sec - start.tv_sec) + double(stop.tv_nsec - start.tv_nsec) * 1e-9;
  std::printf("%.6f %ld %d\n", wall / double(runs), peak, code);
  return 0;
}
