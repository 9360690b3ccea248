#!/bin/sh
# Builds LUMISOLA with warnings as errors and runs every test; runs
# clang-tidy over the sources where it is installed; then builds with the
# address and undefined-behaviour sanitizers and runs them twice: the
# signal-path tests compiled by Clang (build-asan/), so a second compiler
# checks the signal path too, and the plug-in tests that read untrusted
# bytes (saved states, preset files, the XML reader) with a short fuzzing
# campaign (build-asan-plugin/).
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

if command -v run-clang-tidy >/dev/null 2>&1; then
    tools/tidy.sh
else
    echo "test: clang-tidy is not installed; its checks are skipped"
fi

generator=""
command -v ninja >/dev/null 2>&1 && generator="-G Ninja"

# shellcheck disable=SC2086
[ -f build-asan/CMakeCache.txt ] || cmake -S . -B build-asan $generator -DCMAKE_BUILD_TYPE=Release -DLUMISOLA_WERROR=ON -DLUMISOLA_ASAN=ON \
    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++
cmake --build build-asan --parallel "$(nproc)" --target lumisola_dsp_tests
# The tails test plays minutes of silence at every rate; it checks values,
# not memory, and the Release run above covers it.
ASAN_OPTIONS=halt_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 build-asan/tests/lumisola_dsp_tests --gtest_filter=-SignalBlockProperties.TailsEndInExactSilence

# The framework compiles here too, so this build optimises lightly: it
# checks memory and behaviour, not speed.
# shellcheck disable=SC2086
[ -f build-asan-plugin/CMakeCache.txt ] || cmake -S . -B build-asan-plugin $generator -DCMAKE_BUILD_TYPE=Release -DLUMISOLA_WERROR=ON -DLUMISOLA_ASAN=ON \
    "-DCMAKE_C_FLAGS_RELEASE=-O1 -DNDEBUG" "-DCMAKE_CXX_FLAGS_RELEASE=-O1 -DNDEBUG"
cmake --build build-asan-plugin --parallel "$(nproc)" --target lumisola_plugin_tests lumisola-fuzz
ASAN_OPTIONS=halt_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 build-asan-plugin/tests/lumisola_plugin_tests \
    --gtest_filter='SavedState.*:GoldenFiles.*:UntrustedXml.*:UserPreset*.*:PresetSourceTest.*'
# The bound per input catches hangs. Under the sanitizer the largest inputs
# take about a second, and once in a while several when the kernel is slow
# to hand over their memory, so the bound here is wide.
ASAN_OPTIONS=halt_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 build-asan-plugin/tests/lumisola-fuzz --inputs 40 --bound-ms 30000
