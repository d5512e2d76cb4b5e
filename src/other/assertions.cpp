/*
 * Ends the program with exit status 1 when a check fails or a caller reports a fatal error. Failed
 * checks go to fail, which prints the tagged line on stdout; fail, nrerror and both message_stop
 * forms end in stop_run, which finishes the open result and writes the stop text to stderr. A
 * check that returns has therefore passed.
 */
#include "other/assertions.h"

#include <cstdio>
#include <cstdlib>

#include "other/replace_file.h"

namespace kelvaron {

namespace {

constexpr std::string_view kAssertionText = "nrerror: an assertion failed with this tag:";
constexpr std::string_view kSizeText = "nrerror: an assert_eq failed with this tag:";

void write_out(std::string_view s) { std::fwrite(s.data(), 1, s.size(), stdout); }

// One blank, the fixed text, the tag run on, a line end; then the stop.
[[noreturn]] void fail(std::string_view fixed, std::string_view tag, std::string_view stop_text) {
  write_out(" ");
  write_out(fixed);
  write_out(tag);
  write_out("\n");
  stop_run(stop_text);
}

}  // namespace

// std::exit destroys no local objects, so the open result stream is finished here rather than left
// to its owner.
void stop_run(std::string_view text) {
  // A result being written replaces the old one with what it holds.
  finish_result_stream_at_stop();
  // Flushed before the stop text, so that the message comes first where both streams reach one
  // terminal.
  std::fflush(stdout);
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fputc('\n', stderr);
  std::fflush(stderr);
  std::exit(1);
}

void message_stop(std::string_view line) {
  write_out("\n\n");
  write_out(line);
  write_out("\n");
  stop_run(" ");
}

void message_stop(std::string_view line, std::string_view detail) {
  write_out("\n\n");
  write_out(line);
  write_out("\n");
  // Keeps the line ahead of the detail, which goes to stderr; the flush in stop_run would come too
  // late.
  std::fflush(stdout);
  std::fwrite(detail.data(), 1, detail.size(), stderr);
  std::fputc('\n', stderr);
  stop_run(" ");
}

void assert1(logical n1, std::string_view tag) {
  if (n1 == 0) fail(kAssertionText, tag, "program terminated by assert1");
}

void assert2(logical n1, logical n2, std::string_view tag) {
  if (n1 == 0 || n2 == 0) fail(kAssertionText, tag, "program terminated by assert2");
}

void assert3(logical n1, logical n2, logical n3, std::string_view tag) {
  if (n1 == 0 || n2 == 0 || n3 == 0) fail(kAssertionText, tag, "program terminated by assert3");
}

void assert4(logical n1, logical n2, logical n3, logical n4, std::string_view tag) {
  if (n1 == 0 || n2 == 0 || n3 == 0 || n4 == 0)
    fail(kAssertionText, tag, "program terminated by assert4");
}

void assert_v(ArrayView<const logical> n, std::string_view tag) {
  logical all = 1;
  // Only the lowest bit survives, so 2 fails here although assert1 accepts it; an empty vector
  // leaves 1 and passes.
  for (std::int32_t i = 1; i <= n.size(); ++i) all &= n(i);
  if (all == 0) fail(kAssertionText, tag, "program terminated by assert_v");
}

std::int32_t assert_eq2(std::int32_t n1, std::int32_t n2, std::string_view tag) {
  if (n1 != n2) fail(kSizeText, tag, "program terminated by assert_eq2");
  return n1;
}

std::int32_t assert_eq3(std::int32_t n1, std::int32_t n2, std::int32_t n3, std::string_view tag) {
  // Comparing neighbours is enough, since equality carries over: 3, 3, 4 fails at n2 != n3.
  if (n1 != n2 || n2 != n3) fail(kSizeText, tag, "program terminated by assert_eq3");
  return n1;
}

std::int32_t assert_eq4(std::int32_t n1, std::int32_t n2, std::int32_t n3, std::int32_t n4,
                        std::string_view tag) {
  if (n1 != n2 || n2 != n3 || n3 != n4) fail(kSizeText, tag, "program terminated by assert_eq4");
  return n1;
}

std::int32_t assert_eqn(ArrayView<const std::int32_t> nn, std::string_view tag) {
  // Tested before nn(1) is read, since an empty view has no element 1; fail does not return.
  if (nn.size() < 1) fail(kSizeText, tag, "program terminated by assert_eqn");
  const std::int32_t first = nn(1);
  for (std::int32_t i = 2; i <= nn.size(); ++i)
    if (nn(i) != first) fail(kSizeText, tag, "program terminated by assert_eqn");
  return first;
}

void nrerror(std::string_view message) {
  write_out(" nrerror: ");
  write_out(message);
  write_out("\n");
  stop_run("program terminated by nrerror");
}

}  // namespace kelvaron
