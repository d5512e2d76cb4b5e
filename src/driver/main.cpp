// kelvaron CFG: running, time-dependent statistics of one time series.
#include <new>

#include "driver/run.h"
#include "other/assertions.h"

int main(int argc, char** argv) {
  try {
    return kelvaron::run(argc, argv);
  } catch (const std::bad_alloc&) {
    // Memory for the series, the windows or a work array could not be had:
    // end like every other failure, with the rows written so far kept.
    kelvaron::nrerror("not enough memory for the run");
  }
}
