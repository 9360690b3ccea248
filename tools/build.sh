#!/bin/sh
# Configures and builds LUMISOLA in build/ (Release). Extra arguments are
# passed to the build, e.g. a target name.
set -eu
cd "$(dirname "$0")/.."

# Ninja keeps both cores busy to the end of the build; a build folder made
# by another generator keeps its own.
generator=""
if [ ! -f build/CMakeCache.txt ] && command -v ninja >/dev/null 2>&1; then
    generator="-G Ninja"
fi
# shellcheck disable=SC2086
cmake -S . -B build $generator -DCMAKE_BUILD_TYPE=Release -DLUMISOLA_WERROR=ON
cmake --build build --parallel "$(nproc)" "$@"
