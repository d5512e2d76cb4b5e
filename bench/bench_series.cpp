// bench_series PAIRS SEED FILE: writes a synthetic series (see
// synthetic_series.h) of PAIRS pairs to FILE.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "synthetic_series.h"

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: bench_series PAIRS SEED FILE\n");
    return 2;
  }
  const int pairs = std::atoi(argv[1]);
  const auto seed = std::strtoull(argv[2], nullptr, 10);
  const std::string text = kelvaron::bench::synthetic_series(pairs, seed);
  std::FILE* f = std::fopen(argv[3], "wb");
  if (f == nullptr || std::fwrite(text.data(), 1, text.size(), f) != text.size() || std::fclose(f) != 0) {
    std::perror(argv[3]);
    return 1;
  }
  return 0;
}
