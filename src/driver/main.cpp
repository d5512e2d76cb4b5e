// kelvaron CFG: running, time-dependent statistics of one time series.
#include <new>

#include "driver/mutil.h"
#include "driver/run.h"
#include "other/assertions.h"

int main(int argc, char** argv) {
  kelvaron::set_process_arguments(argc, argv);
  try {
    return kelvaron::run();
  } catch (const std::bad_alloc&) {
    // Memory for the series, the windows or a work array could not be had:
    // end like every other failure, with the rows written so far kept.
    kelvaron::nrerror("not enough memory for the run");
  }
}
