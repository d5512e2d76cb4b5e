// static_floor SERIES RESULT BYTES: the least a run could cost, as the
// yardstick of bench/run.sh's targets.  It reads the series file whole into
// memory with read(2) and writes BYTES bytes (the size of the program's
// result) to RESULT with write(2), taken from the series as it stands: no
// parsing, no formatting, no stdio.  Linked statically, so that its
// start-up is the least a process's is.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

bool write_all(int fd, const char* p, std::size_t n) {
  while (n > 0) {
    const ssize_t done = ::write(fd, p, n);
    if (done < 0) return false;
    p += done;
    n -= static_cast<std::size_t>(done);
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: static_floor SERIES RESULT BYTES\n");
    return 2;
  }
  const int in = ::open(argv[1], O_RDONLY | O_CLOEXEC);
  struct stat st {};
  if (in < 0 || ::fstat(in, &st) != 0) {
    std::perror(argv[1]);
    return 1;
  }
  // One byte more than the size, so that the read that finds the end is
  // the second.
  std::vector<char> series(static_cast<std::size_t>(st.st_size) + 1);
  std::size_t got = 0;
  for (;;) {
    const ssize_t n = ::read(in, series.data() + got, series.size() - got);
    if (n < 0) {
      std::perror(argv[1]);
      return 1;
    }
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
    if (got == series.size()) series.resize(series.size() * 2);
  }
  ::close(in);
  const int out = ::open(argv[2], O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (out < 0) {
    std::perror(argv[2]);
    return 1;
  }
  // The result's bytes in blocks of 1 MiB, each a stretch of the series.
  constexpr std::size_t kBlock = std::size_t{1} << 20;
  std::size_t left = std::strtoull(argv[3], nullptr, 10);
  std::size_t at = 0;
  while (left > 0) {
    if (at >= got) at = 0;
    std::size_t n = left < kBlock ? left : kBlock;
    if (got > 0 && n > got - at) n = got - at;
    if (got == 0) {
      series.assign(kBlock, ' ');
      got = kBlock;
      continue;
    }
    if (!write_all(out, series.data() + at, n)) {
      std::perror(argv[2]);
      return 1;
    }
    at += n;
    left -= n;
  }
  if (::close(out) != 0) {
    std::perror(argv[2]);
    return 1;
  }
  return 0;
}
