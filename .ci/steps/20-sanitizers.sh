#!/usr/bin/env bash
# The whole test suite built with AddressSanitizer (leak detection on) and
# UndefinedBehaviorSanitizer, in a build folder of its own.  The program that
# the process tests run is built the same way, so a report inside it, or a
# leak at its exit, changes its output or its exit status and fails a test;
# every report halts.
set -euo pipefail
cd "$(dirname "$0")/../.."

build=build/ci-sanitizers
sanitize="-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer"
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=None \
  -DCMAKE_CXX_COMPILER=g++ \
  -DCMAKE_CXX_FLAGS="-O1 -g $sanitize" \
  -DCMAKE_EXE_LINKER_FLAGS="$sanitize"
cmake --build "$build" -j "$(nproc)"

export ASAN_OPTIONS=detect_leaks=1:halt_on_error=1:detect_stack_use_after_return=1:check_initialization_order=1:strict_init_order=1
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
ctest --test-dir "$build" --output-on-failure --no-tests=error -j "$(nproc)"
