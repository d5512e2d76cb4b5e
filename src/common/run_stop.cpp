/*
 * Builds a stop's text for each stream; a plain stop leaves standard output empty.
 */
#include "common/run_stop.h"

namespace kelvaron {

std::string RunStop::standard_output() const { return plain ? std::string() : "\n\n" + line + "\n"; }

std::string RunStop::standard_error() const {
  if (plain) return line + "\n";
  return (detail.empty() ? std::string() : detail + "\n") + " \n";
}

}  // namespace kelvaron
