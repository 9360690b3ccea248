#!/bin/sh
# Builds LUMISOLA, installs LUMISOLA.vst3 into ~/.vst3 and LUMISOLA.lv2 into
# ~/.lv2, builds the standalone application, renders the demo
# voice through every factory preset, draws its pitch report and draws the plug-in window (English,
# Japanese, with the preset menu open, and mid-song in both languages) into out/demo/.
set -eu
cd "$(dirname "$0")/.."

tools/install-deps.sh
tools/build.sh --target LUMISOLA_VST3 LUMISOLA_LV2 LUMISOLA_Standalone lumisola-render lumisola-voice lumisola-snapshot

# Each plug-in format goes where Linux hosts look for it.
install_bundle() {
    mkdir -p "$2"
    rm -rf "$2/$(basename "$1")"
    cp -R "$1" "$2/"
    echo "installed $2/$(basename "$1")"
}
install_bundle build/LUMISOLA_artefacts/Release/VST3/LUMISOLA.vst3 "$HOME/.vst3"
install_bundle build/LUMISOLA_artefacts/Release/LV2/LUMISOLA.lv2 "$HOME/.lv2"
echo "standalone: build/LUMISOLA_artefacts/Release/Standalone/LUMISOLA"

out="out/demo"
mkdir -p "$out"
build/tools/lumisola-voice "$out/demo-voice.wav" --contour demo

# What PITCH does to the demo song, with the effects off so the picture shows
# the voice alone: the sung and the heard pitch, and the notes aimed at.
build/tools/lumisola-render "$out/demo-voice.wav" "$out/pitch-100.wav" --pitch 100 --echo 0 --space 0 --pitch-report "$out/pitch-report.png"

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
LC_ALL=C.UTF-8 display_run build/tools/lumisola-snapshot "$out/window-live-en.png" --live
LC_ALL=ja_JP.UTF-8 display_run build/tools/lumisola-snapshot "$out/window-live-ja.png" --live
LC_ALL=C.UTF-8 display_run build/tools/lumisola-snapshot "$out/window-auto-en.png" --auto
LC_ALL=ja_JP.UTF-8 display_run build/tools/lumisola-snapshot "$out/window-auto-ja.png" --auto
echo "demo renders and window pictures are in $out/"
