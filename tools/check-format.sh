#!/bin/sh
# Fails when a source file differs from what clang-format makes of it, and
# fails just as loudly when it cannot check (no clang-format, no files).
set -eu
cd "$(dirname "$0")/.."

if ! command -v clang-format >/dev/null 2>&1; then
    echo "check-format: clang-format is not installed (tools/install-deps.sh installs it)" >&2
    exit 1
fi

# The tracked files in a clone; every source file of the tree without one.
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    files=$(git ls-files -- '*.cpp' '*.h')
else
    files=$(find source tests tools bench -name '*.cpp' -o -name '*.h')
fi
if [ -z "$files" ]; then
    echo "check-format: found no source files to check" >&2
    exit 1
fi

echo "$files" | xargs clang-format --dry-run -Werror
echo "check-format: $(echo "$files" | wc -l) files as clang-format makes them"
