// io_floor SERIES RESULT ROWS LIMITS [raw]: the input and output of a run
// and nothing else, as the yardstick for the program's whole-process time.
//
// It reads the series file the way a plain C program would (the whole file
// into memory, the comment lines skipped, two strtof calls per line), then
// writes a header of the same size and ROWS rows of the same shape as the
// result file (75 characters with LIMITS = 1, 47 without), each row made by
// one snprintf call with %.5E fields moved into the 0.dddddd form, through a
// stdio stream with a 64 KiB buffer.  The row values are taken from the
// series as they are; no statistic is computed.
//
// With "raw" every row is a copy of one fixed row, so nothing is formatted
// at all: the cost of reading the series and writing as many bytes.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// "[ -]d.dddddE+XX" (12 characters) into "[0-].ddddddE+YY".
void to_fraction_form(char* f) {
  const char digits[6] = {f[1], f[3], f[4], f[5], f[6], f[7]};
  int e = (f[10] - '0') * 10 + (f[11] - '0');
  if (f[9] == '-') e = -e;
  e += 1;
  f[0] = f[0] == '-' ? '-' : '0';
  f[1] = '.';
  std::memcpy(f + 2, digits, 6);
  f[8] = 'E';
  f[9] = e < 0 ? '-' : '+';
  if (e < 0) e = -e;
  f[10] = static_cast<char>('0' + e / 10);
  f[11] = static_cast<char>('0' + e % 10);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5 && !(argc == 6 && std::strcmp(argv[5], "raw") == 0)) {
    std::fprintf(stderr, "usage: io_floor SERIES RESULT ROWS LIMITS [raw]\n");
    return 2;
  }
  const long rows = std::atol(argv[3]);
  const bool limits = std::atoi(argv[4]) != 0;
  const bool raw = argc == 6;

  std::FILE* in = std::fopen(argv[1], "rb");
  if (in == nullptr) return 1;
  std::vector<char> text;
  char chunk[1 << 16];
  std::size_t got;
  while ((got = std::fread(chunk, 1, sizeof chunk, in)) > 0) text.insert(text.end(), chunk, chunk + got);
  std::fclose(in);
  text.push_back('\0');

  const char* p = text.data();
  while (*p == '#') {
    p = std::strchr(p, '\n');
    if (p == nullptr) return 1;
    ++p;
  }
  // As many pairs as the file holds, in two arrays, as the program keeps
  // them (a line is some 20 characters, so the guess rarely regrows).
  std::vector<float> t, x;
  t.reserve(text.size() / 20);
  x.reserve(text.size() / 20);
  while (*p != '\0') {
    char* end;
    const float ti = std::strtof(p, &end);
    if (end == p) break;
    p = end;
    const float xi = std::strtof(p, &end);
    if (end == p) break;
    t.push_back(ti);
    x.push_back(xi);
    p = std::strchr(end, '\n');
    if (p == nullptr) break;
    ++p;
  }
  const long n = static_cast<long>(t.size());
  if (n < 4) return 1;

  std::FILE* out = std::fopen(argv[2], "w");
  if (out == nullptr) return 1;
  static char buffer[1 << 16];
  std::setvbuf(out, buffer, _IOFBF, sizeof buffer);
  // The result header is about 24 lines of 20 to 50 characters.
  for (int i = 0; i < 24; ++i) std::fputs("# header line of the result file, of a usual length\n", out);
  char row[96];
  if (raw) {
    const char* fixed = "0.525000E+01  0.321450E+01  0.123000E-01     12  0.617254E-02  0.354590E-01\n";
    const std::size_t len = limits ? 76 : 48;
    std::memcpy(row, fixed, len);
    row[len - 1] = '\n';
    for (long k = 0; k < rows; ++k)
      if (std::fwrite(row, 1, len, out) != len) return 1;
    return std::fclose(out) == 0 ? 0 : 1;
  }
  for (long k = 0; k < rows; ++k) {
    const std::size_t i = static_cast<std::size_t>(k % n);
    const std::size_t n1 = static_cast<std::size_t>(n);
    const int np = static_cast<int>(k % 250) + 1;
    int len;
    if (limits) {
      len = std::snprintf(row, sizeof row, "%12.5E  %12.5E  %12.5E  %5d  %12.5E  %12.5E\n", double(t[i]),
                          double(x[i]), double(x[(i + 1) % n1]), np, double(x[(i + 2) % n1]),
                          double(x[(i + 3) % n1]));
      to_fraction_form(row + 61);
      to_fraction_form(row + 47);
    } else {
      len = std::snprintf(row, sizeof row, "%12.5E  %12.5E  %12.5E  %5d\n", double(t[i]), double(x[i]),
                          double(x[(i + 1) % n1]), np);
    }
    to_fraction_form(row + 28);
    to_fraction_form(row + 14);
    to_fraction_form(row);
    if (std::fwrite(row, 1, static_cast<std::size_t>(len), out) != static_cast<std::size_t>(len)) return 1;
  }
  return std::fclose(out) == 0 ? 0 : 1;
}
