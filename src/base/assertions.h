// Assertions and the fatal-error routine of the numerical library.
//
// A failed check, or any call of nrerror, is a fatal failure: it is handed,
// as a FatalError, to the error handler, the one place to break on in a
// debugger.  The default handler ends the whole run: the failure's line goes
// to standard output, then the routine's stop text alone as one line to
// standard error, and the process exits with status 1.  Nothing returns to
// the caller.  A program embedding the library may set a handler that throws
// instead (the routines hold their work in objects that free themselves, so
// nothing is left behind by the unwinding).
//
// Lines written to standard output on failure (tag or message appended with
// no blank in between, trailing blanks of the tag kept):
//   assert1..assert4:   " nrerror: an assertion failed with this tag:" + tag
//   assert_eq2..4:      " nrerror: an assert_eq failed with this tag:" + tag
//   nrerror:            " nrerror: " + message
// The vector checks assert_v and assert_eqn (numlib/vector_assertions.h)
// end through the same two forms.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/logical.h"

namespace kelvaron {

// One fatal failure, as the default handler writes it: `line` to standard
// output, `stop_text` to standard error, each without its line end.
struct FatalError {
  std::string line;       // e.g. " nrerror: a too large, ITMAX too small in gser_s"
  std::string stop_text;  // e.g. "program terminated by nrerror"
};

// Receives every fatal failure of the library.  It must not return: it ends
// the process or throws.  One that returns is followed by the default.
using ErrorHandler = void (*)(const FatalError&);

// Installs `handler` (nullptr: the default) and returns the one it replaces
// (nullptr when that was the default).  The handler is process-wide.
ErrorHandler set_error_handler(ErrorHandler handler);

// The default: flushes standard output after the line, writes the stop text
// and a line end to standard error, and exits with status 1.  Open C streams
// are flushed and closed by the exit, so a result file keeps every complete
// line handed to it.
[[noreturn]] void default_error_handler(const FatalError& error);

// Conditions: any non-zero value is true.  Tested in argument order; testing
// stops at the first false one.
void assert1(logical n1, std::string_view tag);
void assert2(logical n1, logical n2, std::string_view tag);
void assert3(logical n1, logical n2, logical n3, std::string_view tag);
void assert4(logical n1, logical n2, logical n3, logical n4, std::string_view tag);

// Size checks: return the first size when all agree.
std::int32_t assert_eq2(std::int32_t n1, std::int32_t n2, std::string_view tag);
std::int32_t assert_eq3(std::int32_t n1, std::int32_t n2, std::int32_t n3, std::string_view tag);
std::int32_t assert_eq4(std::int32_t n1, std::int32_t n2, std::int32_t n3, std::int32_t n4,
                        std::string_view tag);
// Reports an unrecoverable numerical failure and ends the run.
[[noreturn]] void nrerror(std::string_view message);

// The failure of a check kept outside this unit, with the line of assert1..4
// (assertion_failed) or of assert_eq2..4 (size_check_failed) and the given
// stop text, e.g. "program terminated by assert_v".
[[noreturn]] void assertion_failed(std::string_view tag, std::string_view stop_text);
[[noreturn]] void size_check_failed(std::string_view tag, std::string_view stop_text);

}  // namespace kelvaron
