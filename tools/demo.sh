#!/bin/sh
# Builds LUMISOLA, installs LUMISOLA.vst3 into ~/.vst3, renders the demo
# voice through every factory preset and draws the plug-in window (English,
# Japanese, and with the preset menu open) into out/demo/.
set -eu
cd "$(dirname "$0")/.."

tools/install-deps.sh
tools/build.sh --target LUMISOLA_VST3 lumisola-render lumisola-voice lumisola-snapshot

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

# The window needs a display; a virtual one serves on machines without.
display_run() {
    if [ -z "${DISPLAY:-}" ] && command -v xvfb-run >/dev/null 2>&1; then
        xvfb-run -a "$@"
    else
        "$@"
    fi
}
LC_ALL=C.UTF-8 display_run build/tools/lumisola-snapshot "$out/window-en.png"
LC_ALL=ja_JP.UTF-8 display_run build/tools/lumisola-snapshot "$out/window-ja.png"
LC_ALL=C.UTF-8 display_run build/tools/lumisola-snapshot "$out/window-preset-menu.png" --menu
echo "demo renders and window pictures are in $out/"
