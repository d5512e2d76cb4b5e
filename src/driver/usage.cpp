#include "driver/usage.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace kelvaron {

namespace {

// The project's version, set by the build from its one source.
constexpr std::string_view kVersion = KELVARON_VERSION;

constexpr std::string_view kUsage =
    "Usage: kelvaron CONFIG\n"
    "       kelvaron --help | -h | --version | -V\n"
    "\n"
    "Running, time-dependent mean and variance of one time series.  CONFIG is\n"
    "the path of a configuration file holding the group\n"
    "\n"
    "  &cfg\n"
    "    tseg    = 50.0,          ! window length, in units of the time column\n"
    "    fnin    = 'core7.txt',   ! series file: time and value per line\n"
    "    alpha   = 0.05,          ! limits at tail probabilities alpha/2, 1-alpha/2\n"
    "    fnout   = 'core7.res',   ! result file, replaced (a gnuplot script)\n"
    "    varconf = .true.         ! write the variance's confidence limits\n"
    "  /\n"
    "\n"
    "Defaults: tseg 0.0, alpha 0.05, varconf true; fnin and fnout have none.\n"
    "File names are taken relative to the current folder.  A successful run\n"
    "prints nothing unless it warns (on standard error, input read but\n"
    "probably not as meant); a failure prints a message and exits with\n"
    "status 1.\n"
    "\n"
    "The manual: man kelvaron.  Plot a result: kelvaron-plot RESULT [OUTPUT].\n";

}  // namespace

std::optional<std::string> info_text(std::string_view argument) {
  if (argument == "--help" || argument == "-h") return std::string(kUsage);
  if (argument == "--version" || argument == "-V") return "kelvaron " + std::string(kVersion) + "\n";
  return std::nullopt;
}

int print_info(const std::string& text) {
  errno = 0;
  const bool written = std::fwrite(text.data(), 1, text.size(), stdout) == text.size();
  if (written && std::fflush(stdout) == 0) return 0;
  const int error = errno;
  std::fprintf(stderr, "kelvaron: can't write standard output: %s\n",
               error != 0 ? std::strerror(error) : "write error");
  return 1;
}

}  // namespace kelvaron
