// The plain lines of a large piece of a series file, read on several
// threads at once.  A reader's plain line is one it reads the same way
// whatever came before, as long as it stands where such a line may start
// (no pair open, the data started, no quoted field running on): one pair,
// its two numbers, nothing else.  The threads read the plain lines of the
// parts of a piece; the reader then takes each run of them in file order,
// where its state allows, and reads every other line itself, so that the
// pairs and notes are those of a read line by line.
#pragma once

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <exception>
#include <mutex>
#include <string_view>
#include <thread>
#include <vector>

#include "input/spread_watch.h"

namespace kelvaron {

// The readers take the room for a whole file once its first kEstimateAfter
// pairs are in: `store`'s pairs scaled by the file's `expected` bytes over
// the `taken` bytes that gave them, 2 % more, at most a pair per two bytes.
inline constexpr std::int64_t kEstimateAfter = 4096;
inline void reserve_for_the_file(SeriesStore& store, std::uint64_t expected, std::uint64_t taken) {
  const double so_far = static_cast<double>(taken + 1);
  const double estimate = static_cast<double>(store.npts) * static_cast<double>(expected) / so_far;
  const double bound = static_cast<double>(expected) / 2.0 + 1.0;  // a pair takes two bytes at least
  const auto room = static_cast<std::size_t>(std::min(estimate * 1.02 + 1024.0, bound));
  store.t.reserve(room);
  store.x.reserve(room);
}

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

// Pairs first .. first+m-1 of a thread's part appended to `store`, the room
// for the file taken where the pair-by-pair read would take it (with
// `taken` the bytes of the lines before this run; `expected` 0: no
// estimate).
inline void append_run(SeriesStore& store, const PlainRuns& part, std::size_t first, std::size_t m,
                       std::uint64_t expected, std::uint64_t taken) {
  const std::int64_t start = store.npts;
  const auto append = [&](std::size_t from, std::size_t to) {
    store.t.insert(store.t.end(), part.t.begin() + static_cast<std::ptrdiff_t>(from),
                   part.t.begin() + static_cast<std::ptrdiff_t>(to));
    store.x.insert(store.x.end(), part.x.begin() + static_cast<std::ptrdiff_t>(from),
                   part.x.begin() + static_cast<std::ptrdiff_t>(to));
  };
  const std::int64_t estimate_at = kEstimateAfter + 1 - start;
  if (expected > 0 && estimate_at > 0 && static_cast<std::size_t>(estimate_at) <= m) {
    const std::size_t cut = first + static_cast<std::size_t>(estimate_at);
    append(first, cut);
    store.npts += static_cast<std::int32_t>(estimate_at);
    reserve_for_the_file(store, expected, taken + (part.line_at[cut - 1] - part.line_at[first]));
    append(cut, first + m);
  } else {
    append(first, first + m);
  }
  store.npts = static_cast<std::int32_t>(start + static_cast<std::int64_t>(m));
}

// The most text one call takes: its offsets are 32 bits.
inline constexpr std::size_t kMaxPlainText = std::size_t{1} << 31;

// Reads the plain lines of pieces of text on up to `threads` threads: the
// caller's and helpers started at the first piece, which wait between
// pieces.  A piece is cut at line ends into parts of about kPartBytes that
// the threads take one at a time as they come, so that a helper the system
// runs late holds no one up.
// A piece of a file at its first and last LF: the end of the line the last
// piece left open, the whole lines between (for the threads), and the start
// of the line the next piece ends.  False where there is no whole line
// between, or more than kMaxPlainText bytes of them.
inline bool split_whole_lines(std::string_view piece, std::string_view (&parts)[3]) {
  const std::size_t first = piece.find('\n');
  const std::size_t last = piece.rfind('\n');
  if (first == last || last - first > kMaxPlainText) return false;
  parts[0] = piece.substr(0, first + 1);
  parts[1] = piece.substr(first + 1, last - first);
  parts[2] = piece.substr(last + 1);
  return true;
}

// A piece of a file to a reader: where threads may read it (`threaded`),
// its whole lines to feed_threaded and the rest of the line the last piece
// left open, and the text after the last LF, to feed_lines around them;
// all of it to feed_lines otherwise.
template <class Lines, class Threaded>
void feed_piece(std::string_view piece, bool threaded, Lines&& feed_lines, Threaded&& feed_threaded) {
  std::string_view parts[3];
  if (!threaded || !split_whole_lines(piece, parts)) {
    feed_lines(piece);
    return;
  }
  feed_lines(parts[0]);
  feed_threaded(parts[1]);
  feed_lines(parts[2]);
}

class PlainRunReader {
 public:
  explicit PlainRunReader(int threads) : threads_(threads) {}
  ~PlainRunReader();
  PlainRunReader(const PlainRunReader&) = delete;
  PlainRunReader& operator=(const PlainRunReader&) = delete;

  // The plain lines of `text` (whole lines, each ending in LF, at most
  // kMaxPlainText bytes) into parts(), in the text's order.
  // `plain(line, t, x, x_text)` reads one line without its LF, on several
  // threads at once.  `watch` is consulted, never changed.  An exception of
  // a thread (no memory) is thrown here.
  template <class Plain>
  void read(std::string_view text, const SpreadWatch& watch, const Plain& plain);
  const std::vector<PlainRuns>& parts() const { return parts_; }
  // The lines of the text read() took, in its order: each run of plain
  // lines through take(part, run), the text before, between and after them
  // through others(text).
  template <class Others, class Take>
  void in_order(std::string_view text, Others&& others, Take&& take) const {
    std::size_t at = 0;
    for (const PlainRuns& part : parts_) {
      for (const PlainRuns::Run& run : part.runs) {
        if (run.begin > at) others(text.substr(at, run.begin - at));
        take(part, run);
        at = run.end;
      }
    }
    if (at < text.size()) others(text.substr(at));
  }

  static constexpr std::size_t kPartBytes = std::size_t{64} << 10;

 private:
  using Job = void (*)(const void* context, std::size_t part);
  void run(Job job, const void* context, std::size_t parts);
  bool claim(std::uint32_t generation, std::size_t& part);
  // The parts of the piece `generation` read here, one at a time as they
  // are claimed, a thread's failure kept for the caller.
  void take_parts(std::uint32_t generation);
  void help();

  int threads_;
  std::vector<PlainRuns> parts_;
  std::vector<std::thread> helpers_;
  bool started_ = false;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool stop_ = false;
  std::uint32_t generation_ = 0;  // under mutex_
  Job job_ = nullptr;             // read by a helper only while it holds a part of the piece
  const void* context_ = nullptr;
  std::vector<std::exception_ptr> failed_;
  // The piece's generation, its number of parts and the next part to take,
  // in one word: a helper late for one piece can never take a part of the
  // next.
  std::atomic<std::uint64_t> next_{0};
  std::atomic<std::size_t> done_{0};
};

inline constexpr std::size_t kMaxParts = 0xFFFF;

template <class Plain>
void PlainRunReader::read(std::string_view text, const SpreadWatch& watch, const Plain& plain) {
  std::size_t parts = std::max<std::size_t>(static_cast<std::size_t>(threads_), text.size() / kPartBytes);
  parts = std::min(parts, kMaxParts);
  // Cuts after the first LF at or past each share of the text.
  std::vector<std::size_t> cut(parts + 1, text.size());
  cut[0] = 0;
  for (std::size_t k = 1; k < parts; ++k) {
    const std::size_t at = std::max(text.size() / parts * k, cut[k - 1]);
    const void* nl = at < text.size() ? std::memchr(text.data() + at, '\n', text.size() - at) : nullptr;
    cut[k] = nl != nullptr ? static_cast<std::size_t>(static_cast<const char*>(nl) - text.data()) + 1 : text.size();
  }
  parts_.resize(parts);
  struct Context {
    std::string_view text;
    const SpreadWatch& watch;
    bool watching;
    const Plain& plain;
    const std::vector<std::size_t>& cut;
    std::vector<PlainRuns>& parts;
  } context{text, watch, watch.looking(), plain, cut, parts_};
  const Job job = [](const void* c, std::size_t k) {
    const Context& ctx = *static_cast<const Context*>(c);
    const std::size_t from = ctx.cut[k];
    const std::size_t to = ctx.cut[k + 1];
    // Filled on this thread's stack: the parts' vectors lie side by side,
    // and their ends, written at every pair, would share cache lines.
    PlainRuns out = std::move(ctx.parts[k]);
    out.clear();
    // A plain line takes four bytes at least: room for all from the start,
    // so that no part is copied as it grows (room never touched is free).
    const std::size_t most = (to - from) / 4 + 1;
    out.t.reserve(most);
    out.x.reserve(most);
    out.line_at.reserve(most);
    PlainRuns::Run run;  // the open run, if count > 0
    const char* const base = ctx.text.data();
    for (std::size_t p = from; p < to;) {
      const char* nl = static_cast<const char*>(std::memchr(base + p, '\n', to - p));
      const std::size_t n = static_cast<std::size_t>(nl - (base + p));
      float t = 0.0f;
      float x = 0.0f;
      std::string_view x_text;
      if (ctx.plain(std::string_view(base + p, n), t, x, x_text)) {
        if (run.count == 0) {
          run = PlainRuns::Run{};
          run.begin = p;
          run.first = out.t.size();
        }
        if (run.count > 0 && t < out.t.back() && run.falls++ == 0) run.first_fall = run.count;
        if (std::isnan(t) && run.first_nan == PlainRuns::kNone) run.first_nan = run.count;
        if (ctx.watching && ctx.watch.would_find(x, x_text))
          out.spread_finds.push_back(static_cast<std::uint32_t>(out.t.size()));
        out.t.push_back(t);
        out.x.push_back(x);
        out.line_at.push_back(static_cast<std::uint32_t>(p));
        ++run.count;
        run.end = p + n + 1;
      } else if (run.count > 0) {
        out.runs.push_back(run);
        run.count = 0;
      }
      p += n + 1;
    }
    if (run.count > 0) out.runs.push_back(run);
    ctx.parts[k] = std::move(out);
  };
  run(job, &context, parts);
}

inline PlainRunReader::~PlainRunReader() {
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
  }
  wake_.notify_all();
  for (std::thread& helper : helpers_) helper.join();
}

inline bool PlainRunReader::claim(std::uint32_t generation, std::size_t& part) {
  std::uint64_t v = next_.load(std::memory_order_acquire);
  for (;;) {
    const std::size_t k = v & 0xFFFF;
    if (static_cast<std::uint32_t>(v >> 32) != generation || k >= ((v >> 16) & 0xFFFF)) return false;
    if (next_.compare_exchange_weak(v, v + 1, std::memory_order_acq_rel, std::memory_order_acquire)) {
      part = k;
      return true;
    }
  }
}

inline void PlainRunReader::help() {
  std::uint32_t seen = 0;
  for (;;) {
    {
      std::unique_lock<std::mutex> lock(mutex_);
      wake_.wait(lock, [&] { return stop_ || generation_ != seen; });
      if (stop_) return;
      seen = generation_;
    }
    take_parts(seen);
  }
}

inline void PlainRunReader::take_parts(std::uint32_t generation) {
  std::size_t k = 0;
  while (claim(generation, k)) {
    try {
      job_(context_, k);
    } catch (...) {
      failed_[k] = std::current_exception();
    }
    done_.fetch_add(1, std::memory_order_release);
  }
}

inline void PlainRunReader::run(Job job, const void* context, std::size_t parts) {
  if (!started_) {
    started_ = true;
    for (int k = 1; k < threads_; ++k) {
      try {
        helpers_.emplace_back([this] { help(); });
      } catch (const std::system_error&) {
        break;  // fewer threads: the parts wait a little longer
      }
    }
  }
  std::uint32_t generation = 0;
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    job_ = job;
    context_ = context;
    failed_.assign(parts, nullptr);
    done_.store(0, std::memory_order_relaxed);
    generation = ++generation_;
    next_.store((std::uint64_t{generation} << 32) | (std::uint64_t{parts} << 16), std::memory_order_release);
  }
  wake_.notify_all();
  take_parts(generation);
  // The parts the helpers took are being read: a short wait.
  while (done_.load(std::memory_order_acquire) < parts) std::this_thread::yield();
  for (const std::exception_ptr& error : failed_)
    if (error) std::rethrow_exception(error);
}

}  // namespace kelvaron
