#!/bin/sh
# Builds ZOLT and solves the bundled Lovasz theta problem of the 5-cycle (value sqrt 5).
set -e
here=$(cd "$(dirname "$0")/.." && pwd)
sh "$here/scripts/build.sh" build
"$here/build/tools/zolt" "$here/examples/theta_c5.dat-s" "$@"
