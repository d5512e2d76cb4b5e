// The plain lines of a large piece of a series file, read on several
// threads at once.  A reader's plain line is one it reads the same way
// whatever came before, as long as it stands where such a line may start
// (no pair open, the data started, no quoted field running on): one pair,
// its two numbers, nothing else.  Workers read the plain lines of their
// parts; the reader then takes each run of them in file order, where its
// state allows, and reads every other line itself, so that the pairs and
// notes are those of a read line by line.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <exception>
#include <functional>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

#include "input/spread_watch.h"

namespace kelvaron {

struct PlainRuns {
  // Consecutive plain lines, bytes [begin, end) of the text, holding pairs
  // first .. first + count - 1, one a line.
  // The times' order inside the run: the times below the one before (the
  // first of the run not counted), the first such, and the first NaN time,
  // as indices into the run (kNone where none).
  struct Run {
    std::size_t begin = 0;
    std::size_t end = 0;
    std::size_t first = 0;
    std::size_t count = 0;
    std::size_t falls = 0;
    std::size_t first_fall = kNone;
    std::size_t first_nan = kNone;
  };
  static constexpr std::size_t kNone = static_cast<std::size_t>(-1);
  std::vector<float> t;
  std::vector<float> x;
  std::vector<std::uint32_t> line_at;  // where each pair's line begins in the text
  // The pairs at which the spread watch, as it stood before the text, would
  // find two texts of different numbers stored alike (ascending).
  std::vector<std::uint32_t> spread_finds;
  std::vector<Run> runs;

  void clear() {
    t.clear();
    x.clear();
    line_at.clear();
    spread_finds.clear();
    runs.clear();
  }
};

// The most text one call takes: its offsets are 32 bits.
inline constexpr std::size_t kMaxPlainText = std::size_t{1} << 31;

// The plain lines of `text` (whole lines, each ending in LF, at most
// kMaxPlainText bytes) in `threads` parts cut at line ends, into
// `parts[0 .. threads-1]`.  `plain(line, t, x, x_text)` reads one line
// without its LF; it is called from several threads at once.  `watch` is
// consulted, never changed, when it has started.
template <class Plain>
void plain_runs(std::string_view text, int threads, const SpreadWatch& watch, const Plain& plain,
                std::vector<PlainRuns>& parts) {
  parts.resize(static_cast<std::size_t>(threads));
  const bool watching = watch.looking();
  std::vector<std::exception_ptr> failed(static_cast<std::size_t>(threads));
  const auto read_part = [&](std::size_t from, std::size_t to, PlainRuns& out) {
    out.clear();
    // A plain line takes four bytes at least: room for all from the start,
    // so that no part is copied as it grows (room never touched is free).
    const std::size_t most = (to - from) / 4 + 1;
    out.t.reserve(most);
    out.x.reserve(most);
    out.line_at.reserve(most);
    bool in_run = false;
    const char* const base = text.data();
    for (std::size_t p = from; p < to;) {
      const char* nl = static_cast<const char*>(std::memchr(base + p, '\n', to - p));
      const std::size_t n = static_cast<std::size_t>(nl - (base + p));
      float t = 0.0f;
      float x = 0.0f;
      std::string_view x_text;
      if (plain(std::string_view(base + p, n), t, x, x_text)) {
        if (!in_run) {
          out.runs.push_back({p, p, out.t.size(), 0});
          in_run = true;
        }
        PlainRuns::Run& run = out.runs.back();
        if (run.count > 0 && t < out.t.back() && run.falls++ == 0) run.first_fall = run.count;
        if (std::isnan(t) && run.first_nan == PlainRuns::kNone) run.first_nan = run.count;
        if (watching && watch.would_find(x, x_text))
          out.spread_finds.push_back(static_cast<std::uint32_t>(out.t.size()));
        out.t.push_back(t);
        out.x.push_back(x);
        out.line_at.push_back(static_cast<std::uint32_t>(p));
        ++run.count;
        run.end = p + n + 1;
      } else {
        in_run = false;
      }
      p += n + 1;
    }
  };
  // An exception (no memory) reaches the caller as on one thread.
  const auto work = [&](std::size_t from, std::size_t to, PlainRuns& out, std::exception_ptr& error) {
    try {
      read_part(from, to, out);
    } catch (...) {
      error = std::current_exception();
    }
  };
  // Cuts after the first LF at or past each share of the text.
  std::vector<std::size_t> cut(static_cast<std::size_t>(threads) + 1, text.size());
  cut[0] = 0;
  for (int k = 1; k < threads; ++k) {
    std::size_t at = text.size() / static_cast<std::size_t>(threads) * static_cast<std::size_t>(k);
    at = std::max(at, cut[static_cast<std::size_t>(k) - 1]);
    const void* nl = at < text.size() ? std::memchr(text.data() + at, '\n', text.size() - at) : nullptr;
    cut[static_cast<std::size_t>(k)] =
        nl != nullptr ? static_cast<std::size_t>(static_cast<const char*>(nl) - text.data()) + 1 : text.size();
  }
  std::vector<std::thread> pool;
  pool.reserve(static_cast<std::size_t>(threads) - 1);
  for (int k = 1; k < threads; ++k) {
    const auto i = static_cast<std::size_t>(k);
    try {
      pool.emplace_back(work, cut[i], cut[i + 1], std::ref(parts[i]), std::ref(failed[i]));
    } catch (const std::system_error&) {
      work(cut[i], cut[i + 1], parts[i], failed[i]);  // no thread to be had: this one reads the part
    }
  }
  work(cut[0], cut[1], parts[0], failed[0]);
  for (std::thread& th : pool) th.join();
  for (const std::exception_ptr& error : failed)
    if (error) std::rethrow_exception(error);
}

}  // namespace kelvaron
