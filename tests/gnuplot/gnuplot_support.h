// What the gnuplot tests share: finding gnuplot, a fixture that skips
// without it (but fails under CI, which must try every file), and a check
// that a PNG was written whole.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <sstream>
#include <string>

namespace kelvaron::test {

// gnuplot from the PATH, or "" when there is none.
inline std::string find_gnuplot() {
  const char* path = std::getenv("PATH");
  std::istringstream dirs(path != nullptr ? path : "");
  std::string dir;
  while (std::getline(dirs, dir, ':')) {
    const std::string candidate = (dir.empty() ? "." : dir) + "/gnuplot";
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return "";
}

// A complete PNG: the signature first and the IEND chunk last.
inline bool is_complete_png(const std::string& bytes) {
  const std::string signature("\x89PNG\r\n\x1a\n", 8);
  const std::string iend("IEND\xae\x42\x60\x82", 8);
  return bytes.size() > signature.size() + iend.size() && bytes.compare(0, 8, signature) == 0 &&
         bytes.compare(bytes.size() - 8, 8, iend) == 0;
}

// Skips without gnuplot, except under CI (CI set in the environment).
class WithGnuplot : public ::testing::Test {
 protected:
  void SetUp() override {
    gnuplot_ = find_gnuplot();
    if (!gnuplot_.empty()) return;
    if (std::getenv("CI") != nullptr) FAIL() << "gnuplot is not installed; CI installs it from .ci/packages.txt";
    GTEST_SKIP() << "gnuplot is not on the PATH (apt-get install gnuplot-nox): result files not tried with it";
  }

  std::string gnuplot_;
};

}  // namespace kelvaron::test
