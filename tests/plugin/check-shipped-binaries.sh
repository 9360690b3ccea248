#!/bin/sh
# The shipped binaries hold the product and nothing else: each exports only
# its format's entry points, and none carries the framework's plug-in hosting
# (the VST3 and LV2 host classes, the LV2 host libraries), which only the
# tests use. The LV2 is written without the framework and must not link it.
# Usage: check-shipped-binaries.sh VST3_MODULE LV2_MODULE STANDALONE
set -eu

failed=0

check_exports() {
    binary=$1
    shift
    expected=$(printf '%s\n' "$@" | sort)
    exported=$(nm -D --defined-only "$binary" | awk '{ print $3 }' | sort)
    if [ "$exported" != "$expected" ]; then
        echo "FAIL: $binary exports"
        echo "$exported" | head -20
        echo "expected only: $*"
        failed=1
    fi
}

check_no_hosting() {
    binary=$1
    found=$(strings "$binary" | grep -E 'VST3PluginFormat|LV2PluginFormat|lilv_|sord_|serd_|sratom_' | head -5 || true)
    if [ -n "$found" ]; then
        echo "FAIL: $binary carries the framework's plug-in hosting:"
        echo "$found"
        failed=1
    fi
}

check_exports "$1" GetPluginFactory ModuleEntry ModuleExit
check_exports "$2" lv2_descriptor
if strings "$2" | grep -q -i 'juce'; then
    echo "FAIL: $2 carries the framework"
    failed=1
fi
if [ -n "$(nm -D --defined-only "$3")" ]; then
    echo "FAIL: the standalone application exports symbols"
    failed=1
fi
for binary in "$1" "$2" "$3"; do
    check_no_hosting "$binary"
done

[ "$failed" -eq 0 ] && echo "the shipped binaries export their entry points only and host nothing"
exit "$failed"
