#!/bin/sh
# Runs clang-tidy with the tree's .clang-tidy over the product's and the
# signal path's sources, as compiled in build/ (tools/build.sh first). Any
# finding fails. The build's compiler is GCC, so clang-tidy is told to pass
# over GCC's own flags.
set -eu
cd "$(dirname "$0")/.."

if [ ! -f build/compile_commands.json ]; then
    echo "tidy: build/compile_commands.json is missing; run tools/build.sh first" >&2
    exit 1
fi
run-clang-tidy -p build -quiet \
    -extra-arg=-Wno-unknown-warning-option \
    -extra-arg=-Wno-ignored-optimization-argument \
    "$PWD/source/"
