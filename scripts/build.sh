#!/usr/bin/env bash
# Configures and builds the whole project into ./build, or only the targets given as arguments.
# BUILD_DIR names another folder; CORV_SANITIZE=ON builds with the sanitizers (see test.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
cmake -S . -B "${BUILD_DIR:-build}" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCORV_SANITIZE="${CORV_SANITIZE:-OFF}" "${launcher[@]}" >/dev/null
cmake --build "${BUILD_DIR:-build}" -j "$(nproc)" ${1:+--target "$@"}
