#!/bin/sh
# Installs the Debian 12 packages LUMISOLA needs to build and test, only those
# that are missing, and any further packages named as arguments (a bench's
# own needs). Uses sudo when not run as root.
set -eu

# ccache: rebuilds take what an earlier build compiled; ninja-build: the build.
# ardour: the test of the built plug-in in Ardour 7 runs its ardour7-lua.
# clang and its sanitizer runtime: the signal-path tests are also built by a
# second compiler, with the sanitizers. lv2-dev: the LV2 plug-in's headers and
# its validator (lv2_validate, through sordi's sord_validate); lv2file,
# ffmpeg and lilv-utils (lv2bench): the simple LV2 hosts the tests run it in;
# pipewire and pipewire-bin: the LUMISOLA microphone and its test; jalv and
# pipewire-jack: the JACK LV2 host, run in that test through PipeWire;
# espeak-ng: speech for the test that AUTO never takes a key from talking;
# libxsimd-dev: the vectors of the pitch engine's long sums (headers only).
PACKAGES="build-essential cmake pkg-config juce-modules-source libgtest-dev clang libclang-rt-14-dev libxsimd-dev \
libpng-dev libjpeg-dev zlib1g-dev libfreetype-dev libasound2-dev libjack-jackd2-dev libx11-dev \
libxext-dev libxinerama-dev libxrandr-dev libxcursor-dev libfontconfig1-dev \
clang-format xvfb xauth ardour ccache ninja-build \
lv2-dev sordi lv2file ffmpeg lilv-utils pipewire pipewire-bin jalv pipewire-jack espeak-ng $*"

missing=""
for package in $PACKAGES; do
    if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
        missing="$missing $package"
    fi
done

if [ -z "$missing" ]; then
    echo "install-deps: everything needed is installed"
    exit 0
fi

if [ "$(id -u)" -eq 0 ]; then
    SUDO=""
elif command -v sudo >/dev/null 2>&1; then
    SUDO="sudo"
else
    echo "install-deps: missing packages:$missing" >&2
    echo "install-deps: run as root or install sudo" >&2
    exit 1
fi

echo "install-deps: installing$missing"
$SUDO env DEBIAN_FRONTEND=noninteractive apt-get update -qq
# shellcheck disable=SC2086
$SUDO env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends $missing
