#!/bin/sh
# Configures and builds ZOLT into $1 (default: build) with extra CMake arguments.
set -e
here=$(cd "$(dirname "$0")/.." && pwd)
dir=${1:-build}
[ $# -gt 0 ] && shift
# Python with NumPy and pybind11 build the Python package; MPI and ScaLAPACK
# build zolt_mpi, the distributed Schur matrix.
sh "$here/scripts/deps.sh" g++ make cmake pkg-config liblapack-dev libopenblas-dev libgtest-dev clang \
  python3-dev python3-numpy pybind11-dev openmpi-bin libopenmpi-dev libscalapack-openmpi-dev
cmake -S "$here" -B "$here/$dir" -DCMAKE_BUILD_TYPE=Release "$@" >/dev/null
cmake --build "$here/$dir" -j"$(nproc)"
