#include "base/assertions.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <new>

namespace kelvaron {

namespace {

constexpr std::string_view kAssertionText = " nrerror: an assertion failed with this tag:";
constexpr std::string_view kSizeText = " nrerror: an assert_eq failed with this tag:";

std::atomic<ErrorHandler> handler{nullptr};

// An empty view may hold no address, which fwrite must not be given.
void write_to(std::FILE* stream, std::string_view s) {
  if (!s.empty()) std::fwrite(s.data(), 1, s.size(), stream);
}

// The default's ending, from the line's two parts.
[[noreturn]] void stop_process(std::string_view head, std::string_view tail, std::string_view stop_text) {
  write_to(stdout, head);
  write_to(stdout, tail);
  std::fputc('\n', stdout);
  std::fflush(stdout);
  write_to(stderr, stop_text);
  std::fputc('\n', stderr);
  std::fflush(stderr);
  std::exit(1);
}

// Every fatal failure of the library passes here: the line is `head` with
// `tail` run on.  The record is built before the handler is called; when
// even that memory cannot be had (the failure may be the lack of it), the
// default's text is written from the parts.
[[noreturn]] void report(std::string_view head, std::string_view tail, std::string_view stop_text) {
  FatalError error;
  try {
    error.line.reserve(head.size() + tail.size());
    error.line.append(head).append(tail);
    error.stop_text = stop_text;
  } catch (const std::bad_alloc&) {
    stop_process(head, tail, stop_text);
  }
  if (const ErrorHandler h = handler.load()) h(error);
  default_error_handler(error);
}

}  // namespace

ErrorHandler set_error_handler(ErrorHandler h) { return handler.exchange(h); }

void default_error_handler(const FatalError& error) { stop_process(error.line, {}, error.stop_text); }

void assert1(logical n1, std::string_view tag) {
  if (n1 == 0) report(kAssertionText, tag, "program terminated by assert1");
}

void assert2(logical n1, logical n2, std::string_view tag) {
  if (n1 == 0 || n2 == 0) report(kAssertionText, tag, "program terminated by assert2");
}

void assert3(logical n1, logical n2, logical n3, std::string_view tag) {
  if (n1 == 0 || n2 == 0 || n3 == 0) report(kAssertionText, tag, "program terminated by assert3");
}

void assert4(logical n1, logical n2, logical n3, logical n4, std::string_view tag) {
  if (n1 == 0 || n2 == 0 || n3 == 0 || n4 == 0)
    report(kAssertionText, tag, "program terminated by assert4");
}

std::int32_t assert_eq2(std::int32_t n1, std::int32_t n2, std::string_view tag) {
  if (n1 != n2) report(kSizeText, tag, "program terminated by assert_eq2");
  return n1;
}

std::int32_t assert_eq3(std::int32_t n1, std::int32_t n2, std::int32_t n3, std::string_view tag) {
  if (n1 != n2 || n2 != n3) report(kSizeText, tag, "program terminated by assert_eq3");
  return n1;
}

std::int32_t assert_eq4(std::int32_t n1, std::int32_t n2, std::int32_t n3, std::int32_t n4,
                        std::string_view tag) {
  if (n1 != n2 || n2 != n3 || n3 != n4) report(kSizeText, tag, "program terminated by assert_eq4");
  return n1;
}

void nrerror(std::string_view message) {
  report(" nrerror: ", message, "program terminated by nrerror");
}

void assertion_failed(std::string_view tag, std::string_view stop_text) { report(kAssertionText, tag, stop_text); }

void size_check_failed(std::string_view tag, std::string_view stop_text) { report(kSizeText, tag, stop_text); }

}  // namespace kelvaron
