#!/bin/sh
# Configures and builds LUMISOLA in build/ (Release). Extra arguments are
# passed to the build, e.g. a target name.
set -eu
cd "$(dirname "$0")/.."

cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DLUMISOLA_WERROR=ON
cmake --build build --parallel "$(nproc)" "$@"
