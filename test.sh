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
  export ASAN_OPTIONS=detect_leaks=1
  export LSAN_OPTIONS="suppressions=$PWD/scripts/sanitize.supp:print_suppressions=0"
  export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
fi

./scripts/install-deps.sh
./scripts/check-layers.py
BUILD_DIR=$build ./scripts/build.sh
cd "$build"
ctest --output-on-failure -j "$(nproc)" "$@"
