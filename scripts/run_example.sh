#!/bin/sh
# Builds the command-line solver alone (no tests, no other front end) and
# solves the bundled Lovasz theta problem of the 5-cycle (value sqrt 5).
# JOBS sets the parallel jobs of the build.
set -e
here=$(cd "$(dirname "$0")/.." && pwd)
ZOLT_DEPS="g++ make cmake pkg-config liblapack-dev libopenblas-dev" ZOLT_TARGETS=zolt_cli \
  sh "$here/scripts/build.sh" build -DZOLT_BUILD_TESTS=OFF
"$here/build/tools/zolt" "$here/examples/theta_c5.dat-s" "$@"
