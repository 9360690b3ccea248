#!/bin/sh
# Pitch correction only, PITCH 100 and every effect at 0, against x42 fat1 at
# its strongest (correction 1, fastest filter, fast mode), on the same minute
# of sung voice in the same run: LUMISOLA through lumisola-render, fat1
# through lv2file (both read and write the same WAV files). Prints the best of
# three runs of each as times real time. Needs a built tree
# (tools/build.sh); installs x42-plugins and lv2file when they are missing.
set -eu
cd "$(dirname "$0")/.."

tools/install-deps.sh x42-plugins lv2file >/dev/null
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# About a minute: nine notes of a scale up and down, each 6.5 s long.
seconds_of_voice=$(build/tools/lumisola-voice "$work/voice.wav" --contour melody --cents 5700 --seconds 6.5 | awk '{ print $2 }')

best_seconds() {
    best=""
    for run in 1 2 3; do
        start=$(date +%s.%N)
        "$@" >/dev/null 2>&1
        end=$(date +%s.%N)
        best=$(awk -v start="$start" -v end="$end" -v best="$best" 'BEGIN { took = end - start; print (best == "" || took < best) ? took : best }')
    done
    echo "$best"
}

report() {
    awk -v what="$1" -v took="$2" -v voice="$seconds_of_voice" 'BEGIN { printf "%-40s %7.3f s  %6.0fx real time\n", what, took, voice / took }'
}

render=$(best_seconds build/tools/lumisola-render "$work/voice.wav" "$work/render.wav" --pitch 100 --shine 0 --space 0 --echo 0)
fat1=$(best_seconds lv2file -i "$work/voice.wav" -o "$work/fat1.wav" \
    -p corr:1 -p filter:0.02 -p fastmode:1 http://gareus.org/oss/lv2/fat1)

echo "$seconds_of_voice s of sung voice, mono, 48 kHz, best of 3"
report "LUMISOLA PITCH 100, lumisola-render" "$render"
report "x42 fat1 strong, LV2 through lv2file" "$fat1"
