// The added statistics, window by window, from sums and structures that
// slide with the window.
//
// Moments.  On the series' grid (window_exact.h) every finite value is
// V g with V an integer.  The window's S = sum V, Q = sum V^2 and P = sum of
// V_i V_i+1 over neighbours inside it slide exactly (integers modulo 2^(64
// L), a group, so a sum is exact whenever its true value fits).  With mu =
// S / m:
//   m sum (V - mu)^2 = m Q - S^2,
//   m^2 sum_i (V_i - mu)(V_i+1 - mu) = m^2 P - m S (2 S - V_0 - V_m-1) + (m - 1) S^2,
// so VarX = (m Q - S^2) / (m (m - 1)) g^2 and AR1 = m^2 N / (m (m Q - S^2)),
// quotients of integers that exact_integer.h rounds correctly.  Sizes: with
// |V| < 2^W and m < 2^31, the largest integer formed (the shifted numerator
// of AR1's long division) stays below 2^(2W + 121), so L = 4 serves W <= 62
// (values converted as 64-bit integers) and L = 12 any series (W <= 278).
//   Points that are not finite enter as V = 0 and are counted; a window
// counting one takes the NaN rule of window_extras.h instead.
//
// Order statistics.  Window k lies in points k .. k + m_max - 1.  The
// series is cut into chunks of B >= m_max points (a power of two); the
// windows starting in chunk c lie in chunks c and c + 1, whose values,
// sorted once per chunk (a radix sort) and merged, give each point its rank
// in that stretch.  A bitset over the 2B ranks, under levels of summary
// bits, holds the window's points: the least, the greatest and the held
// neighbours of a rank in O(log64 B).  Each quantile keeps its lower
// point's rank and the count held below it; when the window slides by a
// few points that count moves by as few, and the point by as many held
// neighbours: O(log64 B) a window where the ends rise a point at a time,
// the steps never more than the points added and removed (a new stretch
// or a jump starts from the nearer end, at most m steps, as the m points
// added).  Values are ordered by their bits made monotone (-0 before +0;
// NaNs at the ends, never read: a window holding one has its NaN instead),
// ties by position.
//
// The variance's excess.  With c the stored mean, sum (x - c)^2 = sum (x -
// mu)^2 + m (c - mu)^2, so Var exceeds VarX by m/(m - 1) (c - mu)^2 <= 2 (c
// - mu)^2 in exact terms.  |c - mu| <= ulp(c) + (m + 2) 2^-52 max |x| (the
// rounding to single, the division and the index-order sum's bound), and
// Var's own roundings are below 2^-22 of it; so where Var >= 400 delta^2,
// delta that bound, Var <= 1.006 VarX and the window cannot count.  The
// others are compared with VarX.  Every run looks, so the bound is first
// taken at its largest (the greatest ulp of a mean, the longest window),
// one comparison that clears most windows, then window by window.
#include "stats/window_extras.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <vector>

#include "base/fp_model.h"
#include "common/printable.h"
#include "probability/student_t.h"
#include "stats/exact_integer.h"
#include "stats/variance_limits.h"
#include "stats/window_exact.h"

namespace kelvaron {

namespace {

using exact_integer::Big;
using exact_integer::Int128;
using exact_integer::rounded_quotient;
using exact_integer::UInt128;
using window_exact::Grid;

float default_nan_single() { return single(default_nan()); }

// Bits made monotone in the value: -0 before +0, -Inf and +Inf at the ends
// of the finite values.
std::uint32_t order_key(float v) {
  const auto b = std::bit_cast<std::uint32_t>(v);
  return (b >> 31) != 0 ? ~b : b | 0x80000000u;
}

bool is_finite(float v) { return window_exact::finite_bits(std::bit_cast<std::uint32_t>(v)); }

// V = v / g as an integer of L limbs (v finite, on the grid).
template <int L>
Big<L> units_of(float v, const Grid& grid) {
  if (grid.width <= window_exact::kMaxWidth) return Big<L>::from(window_exact::units(v, grid));
  const std::uint32_t b = std::bit_cast<std::uint32_t>(v);
  const std::uint32_t e = (b >> 23) & 0xFFu;
  const std::uint32_t f = b & 0x7FFFFFu;
  if (e == 0 && f == 0) return Big<L>{};
  std::int64_t sig = e == 0 ? f : f | 0x800000u;
  int e0 = e == 0 ? -149 : static_cast<int>(e) - 150;
  // From the lowest set bit, which lies on the grid.
  const int tz = std::countr_zero(static_cast<std::uint64_t>(sig));
  sig >>= tz;
  e0 += tz;
  const Big<L> r = exact_integer::shifted_left(Big<L>::from(sig), e0 - grid.emin);
  return (b >> 31) != 0 ? -r : r;
}

// A probability p = num 2^-shift, num odd (or zero), for the quantiles.
struct Probability {
  std::uint64_t num = 0;
  int shift = 0;
};

Probability split(float p) {
  Probability r;
  if (p == 0.0f) return r;
  const std::uint32_t b = std::bit_cast<std::uint32_t>(p);
  const std::uint32_t e = (b >> 23) & 0xFFu;
  std::uint64_t sig = e == 0 ? (b & 0x7FFFFFu) : (b & 0x7FFFFFu) | 0x800000u;
  int e0 = e == 0 ? -149 : static_cast<int>(e) - 150;
  const int tz = std::countr_zero(sig);
  sig >>= tz;
  e0 += tz;
  r.num = sig;
  r.shift = -e0;  // p <= 1, so e0 <= 0
  return r;
}

// x_lo + (rest / 2^shift) (x_hi - x_lo), finite x_lo < x_hi, 0 < rest <
// 2^shift, correctly rounded: a rounding test on the double evaluation
// (each of its four roundings within 2^-53 of its result, so within 2^-50
// of |v| + |d|), else exactly on the pair's own grid.
float interpolate_near_boundary(float x_lo, float x_hi, std::uint64_t rest, int shift, double f, double d, double v);

float interpolate(float x_lo, float x_hi, std::uint64_t rest, int shift) {
  const double d = wide(x_hi) - wide(x_lo);
  // exact: rest < 2^55 (as a signed integer, one instruction), shift <= 149
  const double f = static_cast<double>(static_cast<std::int64_t>(rest)) * window_exact::pow2(-shift);
  const double v = wide(x_lo) + f * d;
  const double err = (std::fabs(v) + std::fabs(d)) * 0x1p-49;
  const float lo = single(v - err), hi = single(v + err);
  if (std::bit_cast<std::uint32_t>(lo) == std::bit_cast<std::uint32_t>(hi)) return lo;
  return interpolate_near_boundary(x_lo, x_hi, rest, shift, f, d, v);
}

// interpolate's value where the test leaves its rounding open (f, d, v
// as there), out of the loop's way.
[[gnu::noinline]] float interpolate_near_boundary(float x_lo, float x_hi, std::uint64_t rest, int shift, double f,
                                                  double d, double v) {
  // Where the double evaluation made no rounding, v is the exact value (a
  // median of neighbours, a midpoint, lands here).  The difference and the
  // sum are checked by their error terms (Knuth's two-sum, exact in round
  // to nearest without overflow), the product by its bits: those of f and
  // d together fit 53.
  const auto significant_bits = [](double a) {
    const std::uint64_t m = (std::bit_cast<std::uint64_t>(a) & 0xFFFFFFFFFFFFFull) | (1ull << 52);
    return 53 - std::countr_zero(m);
  };
  const auto two_sum_error = [](double a, double b, double sum) {
    const double bb = sum - a;
    return (a - (sum - bb)) + (b - bb);
  };
  const bool f_exact = std::bit_width(rest) <= 53 + static_cast<unsigned>(std::countr_zero(rest));
  if (f_exact && d != 0.0 && two_sum_error(wide(x_hi), -wide(x_lo), d) == 0.0 &&
      significant_bits(f) + significant_bits(d) <= 53 && two_sum_error(wide(x_lo), f * d, v) == 0.0) {
    return single(v);
  }
  Grid pair;
  pair.emin = std::numeric_limits<int>::max();
  for (float x : {x_lo, x_hi})
    if (x != 0.0f) pair.emin = std::min(pair.emin, window_exact::low_exponent(x));
  pair.width = window_exact::kMaxWidth + 1;  // convert by the bits
  using B8 = Big<8>;
  const B8 a = units_of<8>(x_lo, pair), b = units_of<8>(x_hi, pair);
  const B8 num = exact_integer::shifted_left(a, shift) + B8::from(static_cast<Int128>(rest)) * (b - a);
  return rounded_quotient(num, B8::from(1), pair.emin - shift);
}

// (x_lo + x_hi) / 2 correctly rounded, finite x_lo < x_hi: the double sum
// is exact unless the exponents lie far apart (its error term, Knuth's
// two-sum, says), and halving it is exact; a median of an even count.
float midpoint(float x_lo, float x_hi) {
  const double a = wide(x_lo), b = wide(x_hi), sum = a + b;
  const double bb = sum - a;
  if ((a - (sum - bb)) + (b - bb) == 0.0) return single(0.5 * sum);
  return interpolate(x_lo, x_hi, 1, 1);
}

// The ranks of a stretch that a window holds: a bitset under levels of
// summary bits (one per word below that is not zero, up to a single word),
// for the least and the greatest held rank and the neighbours of one in
// O(log64 B).
class RankSet {
 public:
  static constexpr std::size_t kNone = ~std::size_t{0};

  void reset(std::size_t size) {
    start_.clear();
    std::size_t words = std::max<std::size_t>((size + 63) / 64, 1), total = 0;
    for (;;) {
      start_.push_back(total);
      total += words;
      if (words == 1) break;
      words = (words + 63) / 64;
    }
    bits_.assign(total, 0);
    depth_ = start_.size();
  }
  bool holds(std::size_t r) const { return (bits_[r >> 6] >> (r & 63) & 1) != 0; }
  // The summaries change only where a word fills or empties.
  void insert(std::size_t r) {
    std::uint64_t& w = bits_[r >> 6];
    const bool was_empty = w == 0;
    w |= std::uint64_t{1} << (r & 63);
    if (was_empty) insert_summary(r >> 6);
  }
  void erase(std::size_t r) {
    std::uint64_t& w = bits_[r >> 6];
    w &= ~(std::uint64_t{1} << (r & 63));
    if (w == 0) erase_summary(r >> 6);
  }
  // Holds the ranks of first .. last alone: their bits set, then the
  // summaries from them, cheaper than inserting one by one.
  void assign(const std::uint32_t* first, const std::uint32_t* last) {
    std::fill(bits_.begin(), bits_.end(), 0);
    for (const std::uint32_t* r = first; r != last; ++r) bits_[*r >> 6] |= std::uint64_t{1} << (*r & 63);
    for (std::size_t d = 1; d < depth_; ++d) {
      const std::size_t words = start_[d] - start_[d - 1];
      for (std::size_t i = 0; i < words; ++i)
        if (word(d - 1, i) != 0) bits_[start_[d] + (i >> 6)] |= std::uint64_t{1} << (i & 63);
    }
  }
  // The least held rank above r, or kNone: most often in r's own word.
  std::size_t next(std::size_t r) const {
    const unsigned b = r & 63;
    const std::uint64_t above = b == 63 ? 0 : bits_[r >> 6] & (~std::uint64_t{0} << (b + 1));
    if (above != 0) return (r & ~std::size_t{63}) | static_cast<std::size_t>(std::countr_zero(above));
    return next_far(r);
  }
  // The greatest held rank below r, or kNone: most often in r's own word.
  std::size_t prev(std::size_t r) const {
    const std::uint64_t below = bits_[r >> 6] & ((std::uint64_t{1} << (r & 63)) - 1);
    if (below != 0) return (r & ~std::size_t{63}) | static_cast<std::size_t>(63 - std::countl_zero(below));
    return prev_far(r);
  }
  // The least and the greatest held rank (some held); two levels, the
  // common case (B <= 2048), without the loop.
  std::size_t least() const {
    if (depth_ == 2) {
      const auto i = static_cast<std::size_t>(std::countr_zero(bits_[start_[1]]));
      return i << 6 | static_cast<std::size_t>(std::countr_zero(bits_[i]));
    }
    std::size_t r = 0;
    for (std::size_t d = depth_; d > 0; --d) r = r << 6 | static_cast<std::size_t>(std::countr_zero(word(d - 1, r)));
    return r;
  }
  std::size_t greatest() const {
    if (depth_ == 2) {
      const auto i = static_cast<std::size_t>(63 - std::countl_zero(bits_[start_[1]]));
      return i << 6 | static_cast<std::size_t>(63 - std::countl_zero(bits_[i]));
    }
    std::size_t r = 0;
    for (std::size_t d = depth_; d > 0; --d)
      r = r << 6 | static_cast<std::size_t>(63 - std::countl_zero(word(d - 1, r)));
    return r;
  }

 private:
  std::uint64_t word(std::size_t d, std::size_t i) const { return bits_[start_[d] + i]; }
  // Word i of level 0 has filled / emptied.
  [[gnu::noinline]] void insert_summary(std::size_t i) {
    for (std::size_t d = 1; d < depth_; ++d) {
      std::uint64_t& w = bits_[start_[d] + (i >> 6)];
      const bool was_empty = w == 0;
      w |= std::uint64_t{1} << (i & 63);
      if (!was_empty) break;
      i >>= 6;
    }
  }
  [[gnu::noinline]] void erase_summary(std::size_t i) {
    for (std::size_t d = 1; d < depth_; ++d) {
      std::uint64_t& w = bits_[start_[d] + (i >> 6)];
      w &= ~(std::uint64_t{1} << (i & 63));
      if (w != 0) break;
      i >>= 6;
    }
  }
  // next and prev beyond r's word: up the summaries and down again.
  [[gnu::noinline]] std::size_t next_far(std::size_t r) const {
    std::size_t d = 1;
    r >>= 6;
    for (;; ++d) {
      if (d == depth_) return kNone;
      const unsigned b = r & 63;
      const std::uint64_t above = b == 63 ? 0 : word(d, r >> 6) & (~std::uint64_t{0} << (b + 1));
      if (above != 0) {
        r = (r & ~std::size_t{63}) | static_cast<std::size_t>(std::countr_zero(above));
        break;
      }
      r >>= 6;
    }
    for (; d > 0; --d) r = r << 6 | static_cast<std::size_t>(std::countr_zero(word(d - 1, r)));
    return r;
  }
  [[gnu::noinline]] std::size_t prev_far(std::size_t r) const {
    std::size_t d = 1;
    r >>= 6;
    for (;; ++d) {
      if (d == depth_) return kNone;
      const std::uint64_t below = word(d, r >> 6) & ((std::uint64_t{1} << (r & 63)) - 1);
      if (below != 0) {
        r = (r & ~std::size_t{63}) | static_cast<std::size_t>(63 - std::countl_zero(below));
        break;
      }
      r >>= 6;
    }
    for (; d > 0; --d) r = r << 6 | static_cast<std::size_t>(63 - std::countl_zero(word(d - 1, r)));
    return r;
  }

  std::vector<std::uint64_t> bits_;  // the ranks' bits, then each level of summaries
  std::vector<std::size_t> start_;   // where each level starts in bits_
  std::size_t depth_ = 0;
};

// The ranks of the stretch of chunks c and c + 1.
struct Ranks {
  std::size_t block = 0;              // B
  std::size_t n = 0;                  // points in the series
  std::size_t start = 0;              // first point of the stretch
  std::int64_t chunk = -1;            // c
  std::vector<std::uint64_t> second;  // chunk c + 1 sorted: key << 32 | (i - start)
  std::vector<std::uint64_t> spare;
  std::vector<std::uint32_t> rank;  // by i - start
  std::vector<float> value;         // by rank
  RankSet held;

  // By key, ties in the order of the points: a radix sort of the keys a
  // byte at a time from the lowest (stable), leaving out the bytes that all
  // keys share.
  std::vector<std::uint64_t> sorted_chunk(const float* x, std::size_t c, std::size_t base) {
    std::vector<std::uint64_t> s;
    const std::size_t from = c * block, to = std::min(n, from + block);
    if (from >= to) return s;
    s.resize(to - from);
    std::uint32_t differ = 0;  // the key bits in which some key differs from the first
    const std::uint32_t key0 = order_key(x[from]);
    for (std::size_t i = from; i < to; ++i) {
      const std::uint32_t key = order_key(x[i]);
      differ |= key ^ key0;
      s[i - from] = static_cast<std::uint64_t>(key) << 32 | static_cast<std::uint32_t>(i - base);
    }
    spare.resize(s.size());
    for (int shift = 32; shift < 64; shift += 8) {
      if ((differ >> (shift - 32) & 0xFF) == 0) continue;
      std::size_t count[257] = {};
      for (const std::uint64_t v : s) ++count[(v >> shift & 0xFF) + 1];
      for (std::size_t d = 1; d < 257; ++d) count[d] += count[d - 1];
      for (const std::uint64_t v : s) spare[count[v >> shift & 0xFF]++] = v;
      s.swap(spare);
    }
    return s;
  }

  void enter(const float* x, std::size_t c) {
    const std::size_t base = c * block;
    std::vector<std::uint64_t> first;
    if (chunk >= 0 && chunk + 1 == static_cast<std::int64_t>(c)) {
      first = std::move(second);
      for (std::uint64_t& v : first) v -= block;  // positions now from the new start
    } else {
      first = sorted_chunk(x, c, base);
    }
    second = sorted_chunk(x, c + 1, base);
    // Merged without branches on the keys, which no predictor guesses:
    // each list ends in a sentinel above every entry (an entry's position
    // is below 2^32 - 1), so the comparison alone picks, to the end.
    const std::size_t total = first.size() + second.size();
    constexpr std::uint64_t kEnd = ~std::uint64_t{0};
    first.push_back(kEnd);
    second.push_back(kEnd);
    rank.resize(total);
    value.resize(total);
    const std::uint64_t* a = first.data();
    const std::uint64_t* b = second.data();
    for (std::size_t r = 0; r < total; ++r) {
      const std::uint64_t va = *a, vb = *b;
      const bool take_b = vb < va;
      const std::uint64_t v = take_b ? vb : va;
      b += take_b ? 1 : 0;
      a += take_b ? 0 : 1;
      const auto local = static_cast<std::uint32_t>(v);
      rank[local] = static_cast<std::uint32_t>(r);
      value[r] = x[base + local];
    }
    second.pop_back();
    held.reset(total);
    start = base;
    chunk = static_cast<std::int64_t>(c);
  }
};

// Least and greatest values in a window whose ends rise: queues of
// positions whose keys rise (least) or fall (greatest) from the front.
struct Extremes {
  std::vector<std::uint32_t> low, high;
  std::size_t low_head = 0, high_head = 0;
  std::size_t lo = 0, hi = 0;  // the points the queues hold

  void reset(std::size_t k) {
    low.clear();
    high.clear();
    low_head = high_head = 0;
    lo = hi = k;
  }
  void move_to(const float* x, std::size_t k, std::size_t e) {
    if (k < lo || e < hi) reset(k);
    for (; hi < e; ++hi) {
      const std::uint32_t key = order_key(x[hi]);
      while (low.size() > low_head && order_key(x[low.back()]) >= key) low.pop_back();
      low.push_back(static_cast<std::uint32_t>(hi));
      while (high.size() > high_head && order_key(x[high.back()]) <= key) high.pop_back();
      high.push_back(static_cast<std::uint32_t>(hi));
    }
    lo = k;
    while (low[low_head] < k) ++low_head;
    while (high[high_head] < k) ++high_head;
    // Keep the queues' storage from growing with the series.
    if (low_head > 4096 && 2 * low_head > low.size()) {
      low.erase(low.begin(), low.begin() + static_cast<std::ptrdiff_t>(low_head));
      low_head = 0;
    }
    if (high_head > 4096 && 2 * high_head > high.size()) {
      high.erase(high.begin(), high.begin() + static_cast<std::ptrdiff_t>(high_head));
      high_head = 0;
    }
  }
  float least(const float* x) const { return x[low[low_head]]; }
  float greatest(const float* x) const { return x[high[high_head]]; }
};

struct Request {
  bool sd = false, minmax = false, order = false, meanci = false, ar1 = false, varx = false;
  bool exact_variance = false, count_excess = false;
  std::vector<float> probabilities;  // the median's 0.5 first where asked, then the quantiles
  bool median = false;
  // The windows' first points (null: window k starts at point k), and the
  // least count a window needs for statistics of its own.
  const std::int32_t* first = nullptr;
  std::int32_t least = 1;

  std::size_t start(std::size_t k) const { return first != nullptr ? static_cast<std::size_t>(first[k]) : k; }
  bool counted(const WindowTable& table, std::size_t k) const { return table.np[k] >= least; }
};

// The sums of one window and its counts of points that are not finite.
template <int L>
struct Sums {
  Big<L> s, q, p;
  std::int64_t nan = 0, other = 0;  // NaNs; infinities
};

// The per-window columns, filled by the slide.
struct Outputs {
  std::vector<float> varx, ar1, minv, maxv;
  std::vector<std::vector<float>> quantile;  // by Request::probabilities
  std::vector<char> candidate;               // the variance's excess: compare this window
};

template <int L>
class Slide {
 public:
  Slide(const SeriesStore& series, const Grid& grid) : x_(series.x.data()), grid_(grid) {}

  // Moves the sums to points k .. e-1 (k never falls).
  void move_to(std::size_t k, std::size_t e) {
    const std::size_t moves = (k - lo_) + (e > hi_ ? e - hi_ : hi_ - e);
    if (k >= hi_ || moves > e - k) {
      sums_ = Sums<L>{};
      lo_ = hi_ = k;
    }
    for (; lo_ < k; ++lo_) remove_front();
    for (; hi_ < e; ++hi_) add_back();
    for (; hi_ > e; --hi_) remove_back();
  }

  const Sums<L>& sums() const { return sums_; }
  Big<L> v(std::size_t i) const { return is_finite(x_[i]) ? units_of<L>(x_[i], grid_) : Big<L>{}; }

 private:
  template <bool kAdd>
  void count(float x) {
    if (is_finite(x)) return;
    std::int64_t& c = std::isnan(x) ? sums_.nan : sums_.other;
    c += kAdd ? 1 : -1;
  }
  void add_back() {
    const Big<L> a = v(hi_);
    count<true>(x_[hi_]);
    sums_.s = sums_.s + a;
    sums_.q = sums_.q + a * a;
    if (hi_ > lo_) sums_.p = sums_.p + a * v(hi_ - 1);
  }
  void remove_front() {
    const Big<L> a = v(lo_);
    count<false>(x_[lo_]);
    sums_.s = sums_.s - a;
    sums_.q = sums_.q - a * a;
    if (lo_ + 1 < hi_) sums_.p = sums_.p - a * v(lo_ + 1);
  }
  void remove_back() {
    const Big<L> a = v(hi_ - 1);
    count<false>(x_[hi_ - 1]);
    sums_.s = sums_.s - a;
    sums_.q = sums_.q - a * a;
    if (hi_ - 1 > lo_) sums_.p = sums_.p - a * v(hi_ - 2);
  }

  const float* x_;
  Grid grid_;
  Sums<L> sums_;
  std::size_t lo_ = 0, hi_ = 0;
};

// v in double within 2^-52 of it: the 64-bit conversion (one instruction,
// correctly rounded) where v fits, else the halves of |v| converted and
// summed (three roundings of terms that add up to |v|).
double near_double(Int128 v) {
  const auto v64 = static_cast<std::int64_t>(v);
  if (v64 == v) return static_cast<double>(v64);
  const auto a = static_cast<UInt128>(v < 0 ? -v : v);  // |v| < 2^127
  const double r = static_cast<double>(static_cast<std::uint64_t>(a >> 64)) * 0x1p64 +
                   static_cast<double>(static_cast<std::uint64_t>(a));
  return v < 0 ? -r : r;
}

// The exact division, out of the loops' way.
[[gnu::noinline]] float exact_quotient(Int128 num, Int128 den, int e) {
  return rounded_quotient(Big<4>::from(num), Big<4>::from(den), e);
}

// single(num / den * scale), den > 0, scale = 2^e, den_near within 1.5
// 2^-52 of den: a rounding test (num converted within 2^-52, the quotient
// within 2^-53 more, the scaling exact: within 2^-50 in all, the test
// allows 2^-49), else exactly.  num_near is near_double(num), which the
// caller may have at hand.
[[gnu::always_inline]] inline float narrow_quotient(Int128 num, double num_near, Int128 den, double den_near,
                                                    double scale, int e) {
  if (num == 0) return 0.0f;
  const double q = num_near / den_near * scale;
  const float lo = single(q * (1.0 - 0x1p-49)), hi = single(q * (1.0 + 0x1p-49));
  if (std::bit_cast<std::uint32_t>(lo) == std::bit_cast<std::uint32_t>(hi) && std::fabs(q) > 0x1p-1000) return lo;
  return exact_quotient(num, den, e);
}

// The moments where every integer formed fits 128 bits: |V| < 2^W and m <
// 2^lm with 2W + 3 lm + 4 <= 126 (the largest, AR1's numerator, is below
// 2^(2W + 3 lm + 3)).
void narrow_moments(const Request& req, const SeriesStore& series, const WindowTable& table, const Grid& grid,
                    Outputs& out) {
  const float* x = series.x.data();
  const std::size_t nwin = static_cast<std::size_t>(table.nwin);
  const bool want_var = req.varx || req.exact_variance;
  const auto v = [&](std::size_t i) -> std::int64_t { return is_finite(x[i]) ? window_exact::units(x[i], grid) : 0; };
  Int128 s = 0, q = 0, p = 0;
  std::int64_t special = 0, front = 0, back = 0;
  std::size_t lo = 0, hi = 0;
  const double scale2 = window_exact::pow2(2 * grid.emin);
  for (std::size_t k = 0; k < nwin; ++k) {
    const bool compare = req.count_excess && out.candidate[k] != 0;
    if ((!want_var && !req.ar1 && !compare) || !req.counted(table, k)) continue;
    const auto m = static_cast<std::int64_t>(table.np[k]);
    const std::size_t b = req.start(k);
    const std::size_t e = b + static_cast<std::size_t>(m);
    const std::size_t moves = (b - lo) + (e > hi ? e - hi : hi - e);
    if (b >= hi || moves > e - b) {
      s = q = p = 0;
      special = 0;
      lo = hi = b;
    }
    // V of the points lo and hi - 1, each point converted once on the way
    // in and once on the way out.
    for (; lo < b; ++lo) {
      const std::int64_t a = front;
      special -= is_finite(x[lo]) ? 0 : 1;
      s -= a;
      q -= static_cast<Int128>(a) * a;
      if (lo + 1 < hi) {
        front = v(lo + 1);
        p -= static_cast<Int128>(a) * front;
      }
    }
    for (; hi < e; ++hi) {
      const std::int64_t a = v(hi);
      special += is_finite(x[hi]) ? 0 : 1;
      s += a;
      q += static_cast<Int128>(a) * a;
      if (hi > lo) {
        p += static_cast<Int128>(a) * back;
      } else {
        front = a;
      }
      back = a;
    }
    for (; hi > e; --hi) {
      const std::int64_t a = back;
      special -= is_finite(x[hi - 1]) ? 0 : 1;
      s -= a;
      q -= static_cast<Int128>(a) * a;
      if (hi - 1 > lo) {
        back = v(hi - 2);
        p -= static_cast<Int128>(a) * back;
      }
    }
    const bool finite = special == 0;
    const Int128 s2 = s * s;
    const Int128 d = finite ? m * q - s2 : 0;
    const double d_near = near_double(d);
    if (want_var || compare) {
      float vx = table.var[k];
      if (finite && m >= 2) {
        const std::int64_t den = m * (m - 1);  // m < 2^31; converted correctly rounded
        vx = narrow_quotient(d, d_near, den, static_cast<double>(den), scale2, 2 * grid.emin);
      }
      if (want_var) out.varx[k] = vx;
      if (compare && finite && m >= 2 && wide(table.var[k]) > 1.01 * wide(vx)) out.candidate[k] = 2;
    }
    if (req.ar1) {
      float r = finite ? default_nan_single() : table.var[k];
      if (finite && m >= 3 && d != 0) {
        // m^2 P - m S (2 S - ends) + (m - 1) S^2, with m (V_0 + V_m-1) < 2^63.
        const Int128 n = static_cast<Int128>(m * m) * p - (m + 1) * s2 + s * (m * (front + back));
        r = narrow_quotient(n, near_double(n), m * d, static_cast<double>(m) * d_near, 1.0, 0);
      }
      out.ar1[k] = r;
    }
  }
}

template <int L>
void moments(const Request& req, const SeriesStore& series, const WindowTable& table, const Grid& grid, Outputs& out) {
  const std::size_t nwin = static_cast<std::size_t>(table.nwin);
  const bool want_var = req.varx || req.exact_variance;
  Slide<L> slide(series, grid);
  for (std::size_t k = 0; k < nwin; ++k) {
    const bool compare = req.count_excess && out.candidate[k] != 0;
    if ((!want_var && !req.ar1 && !compare) || !req.counted(table, k)) continue;
    const auto m = static_cast<std::int64_t>(table.np[k]);
    const std::size_t b = req.start(k);
    slide.move_to(b, b + static_cast<std::size_t>(m));
    const Sums<L>& sums = slide.sums();
    const bool finite = sums.nan == 0 && sums.other == 0;
    const Big<L> bm = Big<L>::from(m);
    const Big<L> d = finite ? bm * sums.q - sums.s * sums.s : Big<L>{};  // m sum (V - mu)^2
    if (want_var || compare) {
      float vx = table.var[k];  // a window with a point that is not finite, and one point: as Var
      if (finite && m >= 2) vx = rounded_quotient(d, Big<L>::from(static_cast<Int128>(m) * (m - 1)), 2 * grid.emin);
      if (want_var) out.varx[k] = vx;
      if (compare && finite && m >= 2 && wide(table.var[k]) > 1.01 * wide(vx)) out.candidate[k] = 2;
    }
    if (req.ar1) {
      float r = finite ? default_nan_single() : table.var[k];
      if (finite && m >= 3 && !d.zero()) {
        const Big<L> ends = slide.v(b) + slide.v(b + static_cast<std::size_t>(m) - 1);
        const Big<L> two_s = sums.s + sums.s;
        const Big<L> n = bm * bm * sums.p - bm * sums.s * (two_s - ends) + Big<L>::from(m - 1) * sums.s * sums.s;
        r = rounded_quotient(n, bm * d, 0);
      }
      out.ar1[k] = r;
    }
  }
}

// Where a quantile's lower point was: its rank in the stretch and the
// number of held ranks below it.  A window that slides by a few points
// moves it by as many held ranks or fewer, each step O(log64 B).
struct QuantileAt {
  std::size_t rank = 0;
  std::int64_t below = 0;
  bool known = false;
  // h = (m - 1) p = (m - 1) num 2^-shift split into its whole part, h_num
  // >> low_shift, and the rest (of 2^shift), h_num & rest_mask, without a
  // branch: where shift >= 64, h_num < 2^55 (num < 2^24, m < 2^31), so
  // shifting by 63 leaves 0, the whole part.
  unsigned low_shift = 0;
  std::uint64_t rest_mask = 0;
  // p's parts, whether p is 1/2 (the midpoint's cheaper rounding), and its
  // column.
  std::uint64_t num = 0;
  int shift = 0;
  bool half = false;
  float* column = nullptr;
};

void order_statistics(const Request& req, const SeriesStore& series, const WindowTable& table, Outputs& out) {
  const float* x = series.x.data();
  const std::size_t nwin = static_cast<std::size_t>(table.nwin);
  const std::size_t n = static_cast<std::size_t>(series.npts);
  if (!req.order) {
    Extremes extremes;
    for (std::size_t k = 0; k < nwin; ++k) {
      if (!req.counted(table, k)) continue;
      const std::size_t b = req.start(k);
      extremes.move_to(x, b, b + static_cast<std::size_t>(table.np[k]));
      const float least = extremes.least(x), greatest = extremes.greatest(x);
      // NaNs order beyond the infinities, so a window holds one exactly
      // when its least or greatest is one; it has its mean's NaN instead.
      const bool nan = std::isnan(least) || std::isnan(greatest);
      out.minv[k] = nan ? table.xmean[k] : least;
      out.maxv[k] = nan ? table.xmean[k] : greatest;
    }
    return;
  }
  std::int32_t longest = 1;
  for (std::size_t k = 0; k < nwin; ++k) longest = std::max(longest, table.np[k]);
  Ranks ranks;
  ranks.n = n;
  ranks.block = std::bit_ceil(std::max<std::size_t>(static_cast<std::size_t>(longest), 256));
  std::vector<Probability> probs;
  for (float p : req.probabilities) probs.push_back(split(p));
  std::vector<QuantileAt> at(probs.size());
  for (std::size_t q = 0; q < probs.size(); ++q) {
    at[q].low_shift = static_cast<unsigned>(std::min(probs[q].shift, 63));
    at[q].rest_mask = probs[q].shift >= 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << probs[q].shift) - 1;
    at[q].num = probs[q].num;
    at[q].shift = probs[q].shift;
    at[q].half = probs[q].num == 1 && probs[q].shift == 1;
    at[q].column = out.quantile[q].data();
  }
  RankSet& held = ranks.held;
  const auto insert = [&](std::size_t point) {
    const std::size_t r = ranks.rank[point - ranks.start];
    held.insert(r);
    for (QuantileAt& a : at) a.below += r < a.rank ? 1 : 0;
  };
  const auto erase = [&](std::size_t point) {
    const std::size_t r = ranks.rank[point - ranks.start];
    held.erase(r);
    for (QuantileAt& a : at) a.below -= r < a.rank ? 1 : 0;
  };
  std::size_t lo = 0, hi = 0;  // the points held
  for (std::size_t k = 0; k < nwin; ++k) {
    if (!req.counted(table, k)) continue;
    const std::size_t m = static_cast<std::size_t>(table.np[k]);
    const std::size_t b = req.start(k);
    const std::size_t e = b + m;
    const std::size_t c = b / ranks.block;
    const bool enter = static_cast<std::int64_t>(c) != ranks.chunk;
    if (enter) ranks.enter(x, c);
    const std::size_t moves = (b - lo) + (e > hi ? e - hi : hi - e);
    if (enter || b >= hi || moves > m) {
      // A new stretch, or a jump: the window's points afresh (b and e lie
      // in the stretch: e - b <= m_max <= B).
      held.assign(ranks.rank.data() + (b - ranks.start), ranks.rank.data() + (e - ranks.start));
      lo = b;
      hi = e;
      for (QuantileAt& a : at) a.known = false;
    }
    for (; lo < b; ++lo) erase(lo);
    for (; hi < e; ++hi) insert(hi);
    for (; hi > e; --hi) erase(hi - 1);
    const float least = ranks.value[held.least()], greatest = ranks.value[held.greatest()];
    // NaNs order beyond the infinities, so a window holds one exactly when
    // its least or greatest is one; it has its mean's NaN instead.
    const bool nan = std::isnan(least) || std::isnan(greatest);
    const bool infinite = std::isinf(least) || std::isinf(greatest);
    if (req.minmax) {
      out.minv[k] = nan ? table.xmean[k] : least;
      out.maxv[k] = nan ? table.xmean[k] : greatest;
    }
    if (nan) {
      for (std::vector<float>& column : out.quantile) column[k] = table.xmean[k];
      continue;
    }
    for (QuantileAt& a : at) {
      const std::uint64_t h = static_cast<std::uint64_t>(m - 1) * a.num;
      const std::uint64_t whole = h >> a.low_shift, rest = h & a.rest_mask;
      const auto j = static_cast<std::int64_t>(whole);
      if (a.known && !held.holds(a.rank)) {
        // Its point left: the next held rank has as many below.
        const std::size_t r = held.next(a.rank);
        if (r != RankSet::kNone) {
          a.rank = r;
        } else {
          a.rank = held.prev(a.rank);
          --a.below;
        }
      }
      // Else from the nearer end: at most m steps, as many as the points
      // just added (a new stretch or a jump).
      if (!a.known) {
        if (whole <= (m - 1) / 2) {
          a.rank = held.least();
          a.below = 0;
        } else {
          a.rank = held.greatest();
          a.below = static_cast<std::int64_t>(m) - 1;
        }
        a.known = true;
      }
      for (; a.below < j; ++a.below) a.rank = held.next(a.rank);
      for (; a.below > j; --a.below) a.rank = held.prev(a.rank);
      const float x_lo = ranks.value[a.rank];
      float v = x_lo;
      if (rest != 0) {
        const float x_hi = ranks.value[held.next(a.rank)];
        if (x_lo == x_hi) {
          v = x_lo;
        } else if (infinite && (std::isinf(x_lo) || std::isinf(x_hi))) {
          v = std::isinf(x_lo) && std::isinf(x_hi) ? default_nan_single() : std::isinf(x_lo) ? x_lo : x_hi;
        } else if (a.half) {
          v = midpoint(x_lo, x_hi);
        } else {
          v = interpolate(x_lo, x_hi, rest, a.shift);
        }
      }
      a.column[k] = v;
    }
  }
}

std::string column_help_number(float p) { return quantile_column_name(p).substr(1); }

bool equals_exact(std::string_view s) {
  constexpr std::string_view kExact = "exact";
  if (s.size() != kExact.size()) return false;
  for (std::size_t i = 0; i < s.size(); ++i)
    if ((s[i] | 0x20) != kExact[i]) return false;
  return true;
}

// Whether the window's Var may exceed its VarX by 1 %: Var, about the
// stored mean c, differs from the variance about the exact mean by c's
// rounding (at most an ulp, squared) and by the double sums' rounding over
// np + 2 terms of at most max_abs; a Var of 400 times that bound's square
// cannot be 1 % above.  The others are looked at exactly.
bool excess_candidate(float c, float var, std::int32_t np, double max_abs) {
  if (np < 2 || !is_finite(c) || !is_finite(var)) return false;
  const double ulp = std::max(0x1p-149, std::ldexp(1.0, std::ilogb(c == 0.0f ? 0x1p-126f : c) - 23));
  const double delta = ulp + (static_cast<double>(np) + 2.0) * 0x1p-52 * max_abs;
  return !(wide(var) >= 400.0 * delta * delta);
}


// The greatest finite |v| (0 for none), in lanes a vector unit takes.
float greatest_finite(const float* v, std::size_t count) {
  constexpr std::size_t kLanes = 8;
  float top[kLanes] = {};
  std::size_t i = 0;
  for (; i + kLanes <= count; i += kLanes) {
    for (std::size_t j = 0; j < kLanes; ++j) {
      const float a = std::fabs(v[i + j]);
      const float f = a <= std::numeric_limits<float>::max() ? a : 0.0f;
      top[j] = top[j] < f ? f : top[j];
    }
  }
  for (; i < count; ++i) {
    const float a = std::fabs(v[i]);
    top[0] = std::max(top[0], a <= std::numeric_limits<float>::max() ? a : 0.0f);
  }
  return *std::max_element(top, top + kLanes);
}

// A Var at or above this is no candidate in any of the windows: the bound of
// excess_candidate at its largest over them (ulp rises with |c|, delta with
// np), so that most windows need one comparison.
double excess_clean_bound(const float* xmean, const std::int32_t* np, std::size_t count, double max_abs) {
  if (count == 0) return 0.0;
  const std::int32_t longest = *std::max_element(np, np + count);
  const std::uint32_t e_top = std::bit_cast<std::uint32_t>(greatest_finite(xmean, count)) >> 23;
  const double ulp_top = window_exact::pow2(e_top == 0 ? -149 : static_cast<int>(e_top) - 150);
  const double delta_top = ulp_top + (static_cast<double>(longest) + 2.0) * 0x1p-52 * max_abs;
  return 400.0 * delta_top * delta_top;
}
}  // namespace

double excess_scale(const SeriesStore& series) {
  return wide(greatest_finite(series.x.data(), static_cast<std::size_t>(series.npts)));
}

bool excess_candidates(const std::int32_t* np, const float* xmean, const float* var, std::size_t size, double max_abs) {
  const double clean = excess_clean_bound(xmean, np, size, max_abs);
  for (std::size_t s = 0; s < size; ++s) {
    if (wide(var[s]) >= clean) continue;
    if (excess_candidate(xmean[s], var[s], np[s], max_abs)) return true;
  }
  return false;
}

bool excess_candidates(const WindowTable& table, std::size_t size, double max_abs) {
  return excess_candidates(table.np.data() + table.base, table.xmean.data(), table.var.data(), size, max_abs);
}

std::string quantile_column_name(float p) {
  char buffer[32];
  for (int digits = 1; digits <= 9; ++digits) {
    std::snprintf(buffer, sizeof buffer, "%.*g", digits, static_cast<double>(p));
    if (std::strtof(buffer, nullptr) == p) break;
  }
  return std::string("Q") + buffer;
}

ExtraColumns window_extras(const Cfg& cfg, const SeriesStore& series, WindowTable& table, VarianceExcess* excess) {
  Request req;
  for (const std::string& name : cfg.stats) {
    switch (*extra_stat_named(name)) {
      case ExtraStat::sd: req.sd = true; break;
      case ExtraStat::min:
      case ExtraStat::max: req.minmax = true; break;
      case ExtraStat::median: req.median = req.order = true; break;
      case ExtraStat::quantiles: req.order = true; break;
      case ExtraStat::meanci: req.meanci = true; break;
      case ExtraStat::ar1: req.ar1 = true; break;
      case ExtraStat::varx: req.varx = true; break;
    }
  }
  if (req.median) req.probabilities.push_back(0.5f);
  for (std::string_view name : cfg.stats)
    if (extra_stat_named(name) == ExtraStat::quantiles)
      req.probabilities.insert(req.probabilities.end(), cfg.quantiles.begin(), cfg.quantiles.end());
  req.exact_variance = equals_exact(cfg.variance);
  req.first = table.first.empty() ? nullptr : table.first.data();
  // As the result's writer has it: a window of fewer than npmin points has
  // no statistics; an empty one (a grid's) never has.
  req.least = cfg.npmin >= 1.0f && cfg.npmin <= 16777216.0f ? static_cast<std::int32_t>(cfg.npmin) : 1;
  const std::size_t nwin = static_cast<std::size_t>(table.nwin);
  const std::size_t n = static_cast<std::size_t>(series.npts);
  const float* x = series.x.data();

  Outputs out;
  if (req.varx || req.exact_variance) out.varx.assign(nwin, 0.0f);
  if (req.ar1) out.ar1.assign(nwin, 0.0f);
  if (req.minmax) {
    out.minv.assign(nwin, 0.0f);
    out.maxv.assign(nwin, 0.0f);
  }
  out.quantile.assign(req.probabilities.size(), std::vector<float>(nwin, 0.0f));

  // The windows where Var may exceed VarX by 1 %; every run looks, so the
  // look is cheap: one bound for all windows first, and the table of
  // candidates only once there is one.
  if (excess != nullptr && !req.exact_variance && nwin > 0) {
    const double max_abs = excess_scale(series);
    const double clean = excess_clean_bound(table.xmean.data(), table.np.data(), nwin, max_abs);
    for (std::size_t k = 0; k < nwin; ++k) {
      if (wide(table.var[k]) >= clean) continue;  // most windows: no branch below
      if (excess_candidate(table.xmean[k], table.var[k], table.np[k], max_abs)) {
        if (out.candidate.empty()) out.candidate.assign(nwin, 0);
        out.candidate[k] = 1;
      }
    }
    req.count_excess = !out.candidate.empty();
  }

  if (req.varx || req.exact_variance || req.ar1 || req.count_excess) {
    const Grid grid = window_exact::grid_of(x, n);
    std::int32_t longest = 1;
    for (std::size_t k = 0; k < nwin; ++k) longest = std::max(longest, table.np[k]);
    const int lm = static_cast<int>(std::bit_width(static_cast<std::uint32_t>(longest)));
    if (2 * grid.width + 3 * lm + 4 <= 126) {
      narrow_moments(req, series, table, grid, out);
    } else if (grid.width <= window_exact::kMaxWidth) {
      moments<4>(req, series, table, grid, out);
    } else {
      moments<12>(req, series, table, grid, out);
    }
  }
  if (req.minmax || req.order) order_statistics(req, series, table, out);

  if (req.count_excess) {
    for (std::size_t k = 0; k < nwin; ++k) {
      if (out.candidate[k] != 2) continue;
      if (excess->windows++ == 0) excess->first = static_cast<std::int64_t>(k);
    }
  }
  if (cfg.stats.empty() && !req.exact_variance) return {};
  const float nan = default_nan_single();
  for (std::size_t k = 0; k < nwin; ++k) {
    if (req.counted(table, k)) continue;
    if (!out.varx.empty()) out.varx[k] = nan;
    if (!out.ar1.empty()) out.ar1[k] = nan;
    if (!out.minv.empty()) out.minv[k] = out.maxv[k] = nan;
    for (std::vector<float>& column : out.quantile) column[k] = nan;
  }
  if (req.exact_variance) table.var = out.varx;

  // SD as the mean's limits take it, once for both.
  std::vector<float> sd;
  if (req.sd || req.meanci) {
    sd.resize(nwin);
    for (std::size_t k = 0; k < nwin; ++k) sd[k] = req.counted(table, k) ? single(std::sqrt(wide(table.var[k]))) : nan;
  }

  ExtraColumns columns;
  auto column = [&](std::string name, std::string help, std::vector<float>&& values) {
    columns.push_back({std::move(name), std::move(help), std::move(values)});
  };
  std::size_t next_quantile = req.median ? 1 : 0;
  for (const std::string& name : cfg.stats) {
    switch (*extra_stat_named(name)) {
      case ExtraStat::sd: break;  // after the mean's limits, which read it
      case ExtraStat::min: column("Min", "Least value in window", std::move(out.minv)); break;
      case ExtraStat::max: column("Max", "Greatest value in window", std::move(out.maxv)); break;
      case ExtraStat::median: column("Median", "Median of the values in window", std::move(out.quantile[0])); break;
      case ExtraStat::quantiles:
        for (float p : cfg.quantiles) {
          column(quantile_column_name(p), "Quantile of the values at p = " + column_help_number(p),
                 std::move(out.quantile[next_quantile++]));
        }
        break;
      case ExtraStat::meanci: {
        std::vector<float> lo(nwin, kNoLimit), hi(nwin, kNoLimit);
        std::vector<double> t, root;  // by m, NaN until known
        const double q = 0.5 * wide(cfg.alpha);
        for (std::size_t k = 0; k < nwin; ++k) {
          const auto m = static_cast<std::size_t>(table.np[k]);
          if (!req.counted(table, k)) {
            lo[k] = hi[k] = nan;
            continue;
          }
          if (m < 2) continue;
          if (t.size() <= m) {
            t.resize(m + 1, std::numeric_limits<double>::quiet_NaN());
            root.resize(m + 1);
          }
          if (std::isnan(t[m])) {
            t[m] = student_t_quantile(q, static_cast<double>(m - 1));
            root[m] = std::sqrt(static_cast<double>(m));
          }
          const double half = fp::div(fp::mul(t[m], wide(sd[k])), root[m]);
          lo[k] = single(fp::sub(wide(table.xmean[k]), half));
          hi[k] = single(fp::add(wide(table.xmean[k]), half));
        }
        column("MeanLo", "Lower confidence limit for the mean", std::move(lo));
        column("MeanHi", "Upper confidence limit for the mean", std::move(hi));
        break;
      }
      case ExtraStat::ar1: column("AR1", "Lag-1 autocorrelation of the values", std::move(out.ar1)); break;
      case ExtraStat::varx: column("VarX", "Variance about the exact mean", std::move(out.varx)); break;
    }
  }
  // In its place in the order asked.
  if (req.sd) {
    std::size_t at = 0;
    for (const std::string& name : cfg.stats) {
      const ExtraStat stat = *extra_stat_named(name);
      if (stat == ExtraStat::sd) break;
      at += stat == ExtraStat::meanci ? 2 : stat == ExtraStat::quantiles ? cfg.quantiles.size() : 1;
    }
    columns.insert(columns.begin() + static_cast<std::ptrdiff_t>(at),
                   ExtraColumn{"SD", "Standard deviation, square root of Var", std::move(sd)});
  }
  return columns;
}

void variance_excess_warning(std::string_view file, const WindowTable& table, const VarianceExcess& excess,
                             Warnings& out) {
  if (excess.windows == 0) return;
  variance_excess_warning(file, table.tmean[static_cast<std::size_t>(excess.first)], excess, out);
}

void variance_excess_warning(std::string_view file, float first_time, const VarianceExcess& excess, Warnings& out) {
  if (excess.windows == 0) return;
  const auto k = static_cast<std::size_t>(excess.first);
  char time[32];
  std::snprintf(time, sizeof time, "%.7g", wide(first_time));
  std::string text =
      "the variance about the single-precision mean exceeds the variance about the exact mean by "
      "more than 1 % in " +
      std::to_string(excess.windows) + (excess.windows == 1 ? " window" : " windows") + ", the first at time " + time +
      " (row " + std::to_string(k + 1) +
      "): the level is large against the spread; variance = 'exact' gives the exact variance";
  out.push_back({printable(file), 0, text});
}

}  // namespace kelvaron
