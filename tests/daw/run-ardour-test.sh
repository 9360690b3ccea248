#!/bin/sh
# LUMISOLA.vst3 and LUMISOLA.lv2 in Ardour 7, headless: a mono track (strict
# I/O, as Ardour's Add Track dialog makes it) and a stereo track each play a
# test voice through LUMISOLA.vst3 in their first plug-in slot, a second
# stereo track through LUMISOLA.lv2, and what comes out of the master bus
# must be the plug-in's processed voice, lined up with the timeline: what
# lumisola-render makes of the input the plug-in gets, and neither the dry
# voice nor the voice 30 ms early or late. The LV2 build must sound exactly
# as the VST3 build does. A knob turned in the mono session must come back
# when the saved session is loaded again, in the settings and in the sound.
# With backing music on LUMISOLA's side-chain input, the voice must come out
# as without it, and the LV2's AUTO must find the music's key.
#
#   tests/daw/run-ardour-test.sh VST3_BUNDLE LV2_BUNDLE RENDER VOICE WORKDIR
#
# VST3_BUNDLE is LUMISOLA.vst3, LV2_BUNDLE LUMISOLA.lv2, RENDER
# lumisola-render, VOICE lumisola-voice; WORKDIR is wiped and then holds
# everything of the run: Ardour's home, settings and plug-in cache (the user's
# own are never read or written), the sessions, the recordings and the logs.
# Prints one RESULT line per check and exits 0 only when all of them passed;
# exits 77 (skipped) when Ardour 7 is not installed.
set -eu

if [ "$#" -ne 5 ]; then
    echo "usage: $0 VST3_BUNDLE LV2_BUNDLE RENDER VOICE WORKDIR" >&2
    exit 2
fi
here=$(cd "$(dirname "$0")" && pwd)
absolute() {
    case $1 in
        /*) printf '%s\n' "$1" ;;
        *) printf '%s/%s\n' "$(pwd)" "$1" ;;
    esac
}
bundle=$(absolute "$1")
lv2_bundle=$(absolute "$2")
render=$(absolute "$3")
voice=$(absolute "$4")
work=$(absolute "$5")

ardour_lua=ardour7-lua
ardour_lib=/usr/lib/ardour7
if ! command -v "$ardour_lua" >/dev/null 2>&1 || [ ! -x "$ardour_lib/ardour-vst3-scanner" ]; then
    echo "Ardour 7 is not installed (Debian package ardour): skipped" >&2
    exit 77
fi
for program in "$render" "$voice"; do
    [ -x "$program" ] || { echo "not a program: $program" >&2; exit 2; }
done
[ -d "$bundle" ] || { echo "not a VST3 bundle: $bundle" >&2; exit 2; }
[ -f "$lv2_bundle/manifest.ttl" ] || { echo "not an LV2 bundle: $lv2_bundle" >&2; exit 2; }

rm -rf "$work"
mkdir -p "$work"
work=$(cd "$work" && pwd -P)

# Ardour finds VST3 bundles in ~/.vst3, keeps what its scanner learnt about
# them in $XDG_CACHE_HOME/ardour7/vst, finds LV2 bundles in the folders of
# LV2_PATH and reads its settings and Lua scripts from $XDG_CONFIG_HOME/ardour7:
# all of them live in the work folder. LV2_PATH names only the work folder's
# ~/.lv2, so that the LUMISOLA.lv2 Ardour loads is the one under test, not one
# installed on the machine under the same URI.
export HOME="$work/home"
export XDG_CONFIG_HOME="$work/config"
export XDG_CACHE_HOME="$work/cache"
export XDG_DATA_HOME="$work/data"
export LV2_PATH="$HOME/.lv2"
mkdir -p "$HOME/.vst3" "$LV2_PATH" "$XDG_CACHE_HOME" "$XDG_DATA_HOME" "$XDG_CONFIG_HOME/ardour7/scripts" \
    "$work/scripts" "$work/sessions" "$work/recordings" "$work/logs"

# The player and the recorder are Lua plug-ins, found by name in Ardour's
# script folder; the session scripts find their helpers through LUA_PATH.
cp "$here/voice_player.lua" "$here/master_recorder.lua" "$XDG_CONFIG_HOME/ardour7/scripts/"
cp "$here/wav.lua" "$here/rig.lua" "$here/inputs.lua" "$here/session.lua" "$here/recall.lua" \
    "$here/sidechain.lua" "$here/check.lua" "$work/scripts/"
export LUA_PATH="$work/scripts/?.lua"
export LUA_PATH_5_3="$LUA_PATH"

# Ardour trusts its cache entry of a plug-in only when the entry is newer, in
# whole seconds, than the plug-in's library; a bundle built a moment before
# could share the scan's second, so the copy is dated back first.
installed="$HOME/.vst3/LUMISOLA.vst3"
cp -R "$bundle" "$installed"
find "$installed" -exec touch -h -t 200001010000 {} +
LD_LIBRARY_PATH="$ardour_lib${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}" \
    "$ardour_lib/ardour-vst3-scanner" -f -q "$installed" >"$work/logs/scan.log" 2>&1 || {
    cat "$work/logs/scan.log" >&2
    echo "Ardour's VST3 scanner cannot load $installed" >&2
    exit 1
}
# Ardour reads LV2 bundles when it starts, without a scanner or a cache.
cp -R "$lv2_bundle" "$LV2_PATH/LUMISOLA.lv2"

# Runs one Lua script in ardour7-lua, logging everything and showing its
# INFO and RESULT lines. A host that crashes or hangs with LUMISOLA loaded
# fails the test, as does a script that stops with an error.
failed=0
ardour() {
    name=$1
    log="$work/logs/$name.log"
    shift
    status=0
    (cd "$work" && exec timeout -k 10 120 "$ardour_lua" "$@") >"$log" 2>&1 || status=$?
    grep -E '^(INFO|RESULT) |^Error' "$log" || true
    if [ "$status" -ne 0 ]; then
        echo "RESULT ardour7-lua $name: exit status $status FAIL"
        failed=1
    fi
}

# The knob turned in the saved session and its value, for the sessions
# (KNOB=VALUE) and for lumisola-render (--echo VALUE).
knob=ECHO
value=73
setting="$knob=$value"

take="$work/take.wav"
mono_in="$work/plugin-input-mono.wav"
stereo_in="$work/plugin-input-stereo.wav"
"$voice" "$work/voice.wav" --contour melody --sample-rate 48000 >"$work/logs/voice.log"
ardour inputs "$work/scripts/inputs.lua" "$work/voice.wav" "$take" "$mono_in" "$stereo_in"
"$render" "$mono_in" "$work/ref-mono.wav" >"$work/logs/render.log"
"$render" "$stereo_in" "$work/ref-stereo.wav" >>"$work/logs/render.log"
"$render" "$mono_in" "$work/ref-mono-knob.wav" --echo "$value" >>"$work/logs/render.log"
"$render" "$take" "$work/ref-take.wav" >>"$work/logs/render.log"
# Eight seconds of a band in E minor: KEY entry 8, "G / Em".
music_key=Em
music_entry=8
"$voice" "$work/music.wav" --backing "$music_key" --seconds 8 --sample-rate 48000 >>"$work/logs/voice.log"

recordings="$work/recordings"
ardour session-mono "$work/scripts/session.lua" vst3 mono "$take" "$work/sessions/mono" "$recordings/mono.wav" "$setting"
ardour session-stereo "$work/scripts/session.lua" vst3 stereo "$take" "$work/sessions/stereo" "$recordings/stereo.wav"
ardour session-lv2-stereo "$work/scripts/session.lua" lv2 stereo "$take" "$work/sessions/lv2-stereo" "$recordings/lv2-stereo.wav"
ardour sidechain "$work/scripts/sidechain.lua" vst3 "$take" "$work/music.wav" "$work/sessions/sidechain" "$recordings/sidechain.wav"
ardour sidechain-lv2 "$work/scripts/sidechain.lua" lv2 "$take" "$work/music.wav" "$work/sessions/sidechain-lv2" "$recordings/sidechain-lv2.wav" "$music_entry"
ardour recall "$work/scripts/recall.lua" "$work/sessions/mono" "$take" "$recordings/mono-reloaded.wav" "$setting"
ardour check "$work/scripts/check.lua" "$take" \
    "$recordings/mono.wav" "$work/ref-mono.wav" \
    "$recordings/stereo.wav" "$work/ref-stereo.wav" \
    "$recordings/mono-reloaded.wav" "$work/ref-mono-knob.wav" "$setting" \
    "$recordings/lv2-stereo.wav" \
    "$recordings/sidechain.wav" "$recordings/sidechain-lv2.wav" "$work/ref-take.wav"

# Every check must have reported, and passed.
for check in "mono track" "stereo track" "$knob after reloading" "reloaded mono track ($setting)" "LV2 stereo track" \
    "side-chained mono track" "LV2 side-chained mono track" "LV2 AUTO from the side-chain"; do
    line=$(grep -hF "RESULT $check:" "$work"/logs/*.log || true)
    case $line in
        *" PASS") ;;
        "") echo "RESULT $check: no result FAIL"; failed=1 ;;
        *) failed=1 ;;
    esac
done
if [ "$failed" -ne 0 ]; then
    for log in "$work"/logs/*.log; do
        echo "--- $log (end)"
        tail -n 15 "$log"
    done
    echo "LUMISOLA in Ardour: FAILED (everything of the run is in $work)"
    exit 1
fi
echo "LUMISOLA in Ardour: all checks passed"
