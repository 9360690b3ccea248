#!/bin/sh
# Builds LUMISOLA, installs LUMISOLA.vst3 into ~/.vst3 and renders the demo
# voice through every factory preset into out/demo/.
set -eu
cd "$(dirname "$0")/.."

tools/install-deps.sh
tools/build.sh --target LUMISOLA_VST3 lumisola-render lumisola-voice

bundle="build/LUMISOLA_artefacts/Release/VST3/LUMISOLA.vst3"
mkdir -p "$HOME/.vst3"
rm -rf "$HOME/.vst3/LUMISOLA.vst3"
cp -R "$bundle" "$HOME/.vst3/"
echo "installed $HOME/.vst3/LUMISOLA.vst3"

out="out/demo"
mkdir -p "$out"
build/tools/lumisola-voice "$out/demo-voice.wav" --contour demo

for preset in "DEFAULT" "NATURAL" "BALLAD" "UPTEMPO" "KARAOKE" "STEADY VOICE" "PITCH ASSIST"; do
    name=$(echo "$preset" | tr 'A-Z ' 'a-z-')
    build/tools/lumisola-render "$out/demo-voice.wav" "$out/$name.wav" --preset "$preset"
done
echo "demo renders are in $out/"
