// kelvaron CFG: running, time-dependent statistics of one time series.
#include <new>

#include "driver/mutil.h"
#include "driver/process_start.h"
#include "driver/run.h"

int main(int argc, char** argv) {
  kelvaron::prepare_process();
  try {
    kelvaron::set_process_arguments(argc, argv);
    return kelvaron::run();
  } catch (const std::bad_alloc&) {
    // An allocation the handler could not stop (an array size no memory
    // can hold): the same end, the old result left as it was.
    kelvaron::stop_for_memory();
  }
}
