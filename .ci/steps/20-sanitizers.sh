#!/usr/bin/env bash
# The whole test suite built with AddressSanitizer (leak detection on) and
# UndefinedBehaviorSanitizer, in a build folder of its own: the workflow
# preset "sanitizers" (configure, build and test presets of that name in
# CMakePresets.json, build/sanitizers).  The program that the process tests
# run is built the same way, so a report inside it, or a leak at its exit,
# changes its output or its exit status and fails a test; every report halts.
set -euo pipefail
cd "$(dirname "$0")/../.."

cmake --workflow --preset sanitizers
# The long tests (label long: the randomized comparison of the windows whole,
# some 130 s on one core under the sanitizers), each under its own CTest
# limit (tests/CMakeLists.txt), after the suite whose entries stay short.
ctest --preset sanitizers-long
