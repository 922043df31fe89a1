#!/bin/sh
# Builds ZOLT and runs every test.  With ZOLT_SANITIZE=1 the build and the tests
# use AddressSanitizer and UndefinedBehaviorSanitizer, leak detection included.
# JOBS sets the parallel jobs of the build and of the tests.
set -e
here=$(cd "$(dirname "$0")/.." && pwd)
sh "$here/scripts/deps.sh" octave liboctave-dev python3-numpy python3-scipy python3-cvxopt python3-pytest coinor-csdp
if [ "${ZOLT_SANITIZE:-0}" = 1 ]; then
  sh "$here/scripts/build.sh" build-sanitize -DZOLT_BUILD_TESTS=ON -DCMAKE_BUILD_TYPE=Debug -DZOLT_SANITIZE=ON
  export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
  export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
  cd "$here/build-sanitize"
else
  sh "$here/scripts/build.sh" build -DZOLT_BUILD_TESTS=ON
  cd "$here/build"
fi
ctest --output-on-failure -j"${JOBS:-$(nproc)}"
