// kelvaron CFG: running, time-dependent statistics of one time series.
#include "driver/mutil.h"
#include "driver/run.h"

int main(int argc, char** argv) {
  kelvaron::set_process_arguments(argc, argv);
  return kelvaron::run();
}
