#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test; further arguments go to ctest.
#   ./test.sh --sanitize [ctest arguments]: the same with AddressSanitizer and
#   UndefinedBehaviorSanitizer, built in ./build-sanitize; any report fails its test.
set -euo pipefail
cd "$(dirname "$0")"

build=build
if [ "${1:-}" = --sanitize ]; then
  shift
  build=build-sanitize
  export CORV_SANITIZE=ON
  # Child processes (the data server, helper programs) inherit these.
  # intercept_tls_get_addr=0: this compiler's runtime can take a thread-local block of a loaded
  # library for one with an old glibc header and read a bogus range from it, crashing the leak
  # check at exit ("Tracer caught signal 11"). Those blocks are still scanned as ordinary heap.
  export ASAN_OPTIONS=detect_leaks=1:intercept_tls_get_addr=0
  export LSAN_OPTIONS="suppressions=$PWD/scripts/sanitize.supp:print_suppressions=0"
  export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
fi

./scripts/install-deps.sh
./scripts/check-layers.py
BUILD_DIR=$build ./scripts/build.sh
cd "$build"
ctest --output-on-failure -j "$(nproc)" "$@"
