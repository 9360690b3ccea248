#!/bin/sh
# Builds LUMISOLA with warnings as errors and runs every test.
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
