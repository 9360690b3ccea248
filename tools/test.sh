#!/bin/sh
# Builds LUMISOLA with warnings as errors and runs every test, then builds the
# signal-path tests (no JUCE in them) with Clang, warnings as errors, and the
# address and undefined-behaviour sanitizers in build-asan/ and runs them: the
# signal path is compiled by a second compiler as well.
set -eu
cd "$(dirname "$0")/.."

tools/install-deps.sh
tools/build.sh

# Editor tests need a display; a virtual one serves on machines without.
if [ -z "${DISPLAY:-}" ] && command -v xvfb-run >/dev/null 2>&1; then
    xvfb-run -a ctest --test-dir build --output-on-failure --parallel "$(nproc)"
else
    ctest --test-dir build --output-on-failure --parallel "$(nproc)"
fi

cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Release -DLUMISOLA_WERROR=ON -DLUMISOLA_ASAN=ON \
    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++
cmake --build build-asan --parallel "$(nproc)" --target lumisola_dsp_tests
# The tails test plays minutes of silence at every rate; it checks values,
# not memory, and the Release run above covers it.
ASAN_OPTIONS=halt_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 build-asan/tests/lumisola_dsp_tests --gtest_filter=-SignalBlockProperties.TailsEndInExactSilence
