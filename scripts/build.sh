#!/bin/sh
# Configures and builds ZOLT into $1 (default: build) with extra CMake arguments.
#   JOBS          parallel jobs (default: the processors)
#   ZOLT_TARGETS  the targets to build, separated by blanks (default: all)
#   ZOLT_DEPS     the Debian packages to install first when missing (default:
#                 everything the whole build uses: the Python package needs
#                 NumPy and pybind11, zolt_mpi needs MPI and ScaLAPACK, the fuzz
#                 targets clang)
set -e
here=$(cd "$(dirname "$0")/.." && pwd)
dir=${1:-build}
[ $# -gt 0 ] && shift
jobs=${JOBS:-$(nproc)}
sh "$here/scripts/deps.sh" ${ZOLT_DEPS:-g++ make cmake pkg-config liblapack-dev libopenblas-dev libgtest-dev clang \
  python3-dev python3-numpy pybind11-dev openmpi-bin libopenmpi-dev libscalapack-openmpi-dev}
cmake -S "$here" -B "$here/$dir" -DCMAKE_BUILD_TYPE=Release "$@" >/dev/null
targets=""
for t in ${ZOLT_TARGETS:-}; do targets="$targets --target $t"; done
cmake --build "$here/$dir" -j"$jobs" $targets
