// kelvaron CFG: running, time-dependent statistics of one time series.
#include <new>

#include "base/gradual_underflow.h"
#include "driver/process_start.h"
#include "driver/run.h"

int main(int argc, char** argv) {
  kelvaron::prepare_process();
  // Subnormals as IEEE 754 has them, for the whole run, whatever the
  // environment set (see base/gradual_underflow.h).
  const kelvaron::GradualUnderflow gradual_underflow;
  try {
    return kelvaron::run(argc, argv);
  } catch (const std::bad_alloc&) {
    // An allocation the handler could not stop (an array size no memory
    // can hold): the same end, the old result left as it was.
    kelvaron::stop_for_memory();
  }
}
