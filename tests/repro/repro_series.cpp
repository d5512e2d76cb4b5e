// Writes the series and configuration files of the reproducibility check
// into a folder: for each case NAME, NAME.txt and NAME.cfg, whose result
// is NAME.res in the same folder (run `kelvaron NAME.cfg` from inside it).
//
// Every number is written from integers (a fixed pseudo-random sequence
// and decimal digits), so the files are the same whichever compiler builds
// this program; the builds under test then read the same bytes.
//
//   repro_series FOLDER        (built by CMake from this file)
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>

#include "../support/splitmix64.h"

namespace {

// A fixed sequence, the same on every platform.
struct Random : kelvaron::test::SplitMix64 {
  // 0 .. n-1
  long below(long n) { return static_cast<long>(next() % static_cast<std::uint64_t>(n)); }
};

// value / 10^decimals as a decimal text.
std::string fixed(long long value, int decimals) {
  std::string sign = value < 0 ? "-" : "";
  unsigned long long v = value < 0 ? 0ull - static_cast<unsigned long long>(value) : static_cast<unsigned long long>(value);
  std::string digits = std::to_string(v);
  if (decimals == 0) return sign + digits;
  const auto d = static_cast<std::size_t>(decimals);
  if (digits.size() <= d) digits = std::string(d + 1 - digits.size(), '0') + digits;
  return sign + digits.substr(0, digits.size() - d) + "." + digits.substr(digits.size() - d);
}

// A value with four significant digits and a decimal exponent in
// [lo, hi], of either sign, e.g. -3.217E+02.
std::string scientific(Random& r, int lo, int hi) {
  const long mantissa = 1000 + r.below(9000);
  const long e = lo + r.below(hi - lo + 1);
  return std::string(r.below(2) ? "-" : "") + fixed(mantissa, 3) + "E" + (e < 0 ? "-" : "+") + std::to_string(e < 0 ? -e : e);
}

class Case {
 public:
  Case(const std::string& folder, const std::string& name) : folder_(folder), name_(name) {}
  std::string& text() { return text_; }
  void pair(const std::string& t, const std::string& x) { text_ += t + " " + x + "\n"; }
  // Writes NAME.txt and NAME.cfg with the given assignments.
  void write(const std::string& assignments) const {
    std::ofstream(folder_ + "/" + name_ + ".txt", std::ios::binary) << text_;
    std::ofstream(folder_ + "/" + name_ + ".cfg", std::ios::binary)
        << "&cfg\n  fnin = '" << name_ << ".txt', fnout = '" << name_ << ".res',\n  " << assignments << "\n/\n";
  }

 private:
  std::string folder_, name_, text_;
};

// Increasing times with steps of 0.001 to `max_step_thousandths` / 1000,
// values of four digits over a range of magnitudes.
void long_series(Case& c, Random& r, int n, long max_step_thousandths) {
  c.text() += "# long series\n# time value\n";
  long long t = 0;
  for (int i = 0; i < n; ++i) {
    t += 1 + r.below(max_step_thousandths);
    c.pair(fixed(t, 3), scientific(r, -3, 3));
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: repro_series FOLDER\n";
    return 2;
  }
  const std::string dir = argv[1];
  Random r{20240601};

  {  // Thousands of windows of about 25 points, with and without limits.
    Case c(dir, "long");
    long_series(c, r, 20000, 2000);
    c.write("tseg = 25.0, alpha = 0.05, varconf = .true.");
    Case d(dir, "long_nolim");
    d.text() = c.text();
    d.write("tseg = 25.0, varconf = .false.");
  }
  {  // NaN and infinities among the values, negative values, -Inf times
     // (one-point windows), and one NaN or Inf time: the window that starts
     // at it holds every point up to the last and ends the scan.
    const char* special[] = {"NaN", "-NaN", "Inf", "-Inf", "nan", "-infinity"};
    for (const char* last_time : {"NaN", "Inf"}) {
      Case c(dir, std::string("nonfinite_") + last_time);
      c.text() += "# non-finite values\n";
      long long t = 0;
      for (int i = 0; i < 5000; ++i) {
        t += 1 + r.below(1500);
        std::string time = fixed(t, 3);
        std::string value = scientific(r, -2, 2);
        if (r.below(50) == 0) value = special[r.below(6)];
        if (r.below(150) == 0) time = "-Inf";
        if (i == 4950) time = last_time;
        c.pair(time, value);
      }
      c.write("tseg = 10.0");
    }
  }
  {  // Gaps: many windows of one and two points.
    Case c(dir, "gaps");
    const long steps[] = {100, 200, 5000, 12000, 300};
    long long t = 0;
    for (int i = 0; i < 8000; ++i) {
      t += steps[r.below(5)];
      c.pair(fixed(t, 3), fixed(r.below(200001) - 100000, 4));
    }
    c.write("tseg = 1.0, alpha = 0.1");
  }
  {  // Times that fall back now and then.
    Case c(dir, "falling");
    long long t = 100000;
    for (int i = 0; i < 6000; ++i) {
      t += r.below(8) == 0 ? -r.below(4000) : 1 + r.below(1000);
      c.pair(fixed(t, 3), scientific(r, 0, 1));
    }
    c.write("tseg = 5.0");
  }
  {  // Magnitudes at both ends of single precision: subnormal values and
     // sums that overflow.
    Case c(dir, "tiny");
    Case h(dir, "huge");
    for (int i = 0; i < 3000; ++i) {
      c.pair(fixed(i, 1), scientific(r, -45, -36));
      h.pair(fixed(i, 1), scientific(r, 36, 38));
    }
    c.write("tseg = 0.5");
    h.write("tseg = 0.5");
  }
  {  // One series, many significance levels (down to where the quantile
     // search meets the spacing of single-precision values).
    Case base(dir, "alpha_base");
    long_series(base, r, 3000, 400);
    const char* alphas[] = {"0.01", "0.1", "0.3173", "0.5", "0.999", "1.0E-5", "2.0E-7", "0.999999"};
    for (int i = 0; i < 8; ++i) {
      Case c(dir, "alpha" + std::to_string(i));
      c.text() = base.text();
      c.write(std::string("tseg = 3.0, alpha = ") + alphas[i]);
    }
  }
  {  // Windows of about 250 to 740 points with limits (spacing 0.648 to
     // 1.95 in blocks of 1000 points; at most 741 points in 480).
    Case c(dir, "wide");
    long long t = 0;
    for (int i = 0; i < 6000; ++i) {
      const long block = (i / 1000) % 3;
      t += 648 + block * 600 + r.below(4 + block * 100);
      c.pair(fixed(t, 3), scientific(r, -1, 1));
    }
    c.write("tseg = 480.0");
  }
  {  // Windows of 1416 points, past the single-precision search's
     // iteration limit: their limits come from the accurate quantile (the
     // run once stopped there), whose double arithmetic must not depend on
     // the compiler either.
    Case c(dir, "stop");
    c.pair("0", "1");
    c.pair("5000", "2");
    for (int i = 0; i < 1425; ++i) c.pair(std::to_string(10000 + i), scientific(r, 0, 0));
    c.write("tseg = 1415.5");
  }
  {  // Window lengths that are not positive or not finite.
    const char* tsegs[] = {"0", "-1.5", "NaN", "Inf", "-Inf", "1.0E9"};
    for (int i = 0; i < 6; ++i) {
      Case c(dir, "tseg" + std::to_string(i));
      for (int k = 0; k < 500; ++k) c.pair(fixed(k * 7 + r.below(7), 1), scientific(r, -1, 1));
      c.write(std::string("tseg = ") + tsegs[i]);
    }
  }
  {  // Series of 0 to 3 points.
    for (int n = 0; n <= 3; ++n) {
      Case c(dir, "short" + std::to_string(n));
      c.text() += "# " + std::to_string(n) + " points\n";
      if (n == 0) c.text() += "\n";
      for (int k = 0; k < n; ++k) c.pair(std::to_string(k), std::to_string(3 * k + 1));
      c.write("tseg = 10.0");
    }
  }
  {  // The free forms of the series file: commas, D exponents, repeat
     // counts, split pairs, remarks, CR LF.
    Case c(dir, "forms");
    c.text() += "# forms\r\n";
    long long t = 0;
    for (int i = 0; i < 4000; ++i) {
      t += 1 + r.below(900);
      const std::string time = fixed(t, 3);
      std::string value = scientific(r, -2, 2);
      switch (r.below(6)) {
        case 0: c.text() += time + "," + value + "\r\n"; break;
        case 1: value[value.find('E')] = 'D'; c.text() += time + "  " + value + "  remark\n"; break;
        case 2: c.text() += time + "\n\n" + value + "\n"; break;
        case 3: c.text() += "2*" + time + "\n"; break;
        case 4: c.text() += time + " , " + value + " 9 9\n"; break;
        default: c.pair(time, value); break;
      }
    }
    c.write("tseg = 4.0, varconf = T");
  }
  return 0;
}
