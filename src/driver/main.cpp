// kelvaron CFG: running, time-dependent statistics of one time series.
#include <new>

#include "driver/process_start.h"
#include "driver/run.h"

int main(int argc, char** argv) {
  kelvaron::prepare_process();
  try {
    return kelvaron::run(argc, argv);
  } catch (const std::bad_alloc&) {
    // An allocation the handler could not stop (an array size no memory
    // can hold): the same end, the old result left as it was.
    kelvaron::stop_for_memory();
  }
}
