// process_floor SERIES RESULT ROWS LIMITS: the least a whole run of the
// program has to do, as one statically linked process: one read of the
// series file, std::from_chars for every number, the program's own E-form
// formatter for ROWS rows of the result's layout (75 characters with
// LIMITS = 1, 47 without), one write.  No statistic is computed: row k takes
// its fields from the pairs as they are, so the formatter sees real values.
//
// It is the yardstick of bench/floor.sh, which runs it and the program in
// turn as whole processes.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "common/number_format.h"

namespace {

bool read_all(const char* path, std::string& text) {
  const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  struct stat st {};
  if (fd < 0 || ::fstat(fd, &st) != 0) return false;
  text.resize(static_cast<std::size_t>(st.st_size));
  const ssize_t got = ::read(fd, text.data(), text.size());
  ::close(fd);
  return got == st.st_size;
}

// The number at p (after blanks), or false at the end of the line.
bool next_number(const char*& p, const char* end, float& v) {
  while (p < end && (*p == ' ' || *p == '\t')) ++p;
  const auto r = std::from_chars(p, end, v);
  if (r.ec != std::errc()) return false;
  p = r.ptr;
  return true;
}

char* put_field(char* p, float v) {
  kelvaron::format_eform(v, p);
  p += kelvaron::kEFormWidth;
  *p++ = ' ';
  *p++ = ' ';
  return p;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: process_floor SERIES RESULT ROWS LIMITS\n");
    return 2;
  }
  const long rows = std::atol(argv[3]);
  const bool limits = std::atoi(argv[4]) != 0;
  std::string text;
  if (!read_all(argv[1], text)) return 1;

  std::vector<float> t, x;
  t.reserve(text.size() / 16);
  x.reserve(text.size() / 16);
  const char* p = text.data();
  const char* end = p + text.size();
  while (p < end) {
    const char* eol = static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(end - p)));
    if (eol == nullptr) eol = end;
    float a, b;
    if (*p != '#' && next_number(p, eol, a) && next_number(p, eol, b)) {
      t.push_back(a);
      x.push_back(b);
    }
    p = eol + 1;
  }
  const std::size_t n = t.size();
  if (n < 4) return 1;

  const std::size_t width = limits ? 76 : 48;
  std::string out(24 * 52 + static_cast<std::size_t>(rows) * width, ' ');
  char* q = out.data();
  // The result header is about 24 lines of 20 to 50 characters.
  for (int i = 0; i < 24; ++i) {
    std::memcpy(q, "# header line of the result file, of a usual length\n", 52);
    q += 52;
  }
  for (long k = 0; k < rows; ++k) {
    const std::size_t i = static_cast<std::size_t>(k) % n;
    q = put_field(q, t[i]);
    q = put_field(q, x[i]);
    q = put_field(q, x[(i + 1) % n]);
    unsigned v = static_cast<unsigned>(k % 250) + 1;
    for (int d = 4; d >= 0; --d) {
      q[d] = (v != 0 || d == 4) ? static_cast<char>('0' + v % 10) : ' ';
      v /= 10;
    }
    q += 5;
    if (limits) {
      *q++ = ' ';
      *q++ = ' ';
      q = put_field(q, x[(i + 2) % n]);
      kelvaron::format_eform(x[(i + 3) % n], q);
      q += kelvaron::kEFormWidth;
    }
    *q++ = '\n';
  }
  const int fd = ::open(argv[2], O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return 1;
  const std::size_t size = static_cast<std::size_t>(q - out.data());
  const bool ok = ::write(fd, out.data(), size) == static_cast<ssize_t>(size);
  return ::close(fd) == 0 && ok ? 0 : 1;
}
