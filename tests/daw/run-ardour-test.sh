#!/bin/sh
# LUMISOLA.vst3 in Ardour 7, headless: a mono track (strict I/O, as Ardour's
# Add Track dialog makes it) and a stereo track each play a test voice through
# LUMISOLA in their first plug-in slot, and what comes out of the master bus
# must be the plug-in's processed voice, lined up with the timeline: what
# lumisola-render makes of the input the plug-in gets, and neither the dry
# voice nor the voice 30 ms early or late. A knob turned in the mono session
# must come back when the saved session is loaded again, in the settings and
# in the sound.
#
#   tests/daw/run-ardour-test.sh BUNDLE RENDER VOICE WORKDIR
#
# BUNDLE is LUMISOLA.vst3, RENDER lumisola-render, VOICE lumisola-voice;
# WORKDIR is wiped and then holds everything of the run: Ardour's home,
# settings and plug-in cache (the user's own are never read or written), the
# sessions, the recordings and the logs. Prints one RESULT line per check and
# exits 0 only when all of them passed; exits 77 (skipped) when Ardour 7 is
# not installed.
set -eu

if [ "$#" -ne 4 ]; then
    echo "usage: $0 BUNDLE RENDER VOICE WORKDIR" >&2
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
render=$(absolute "$2")
voice=$(absolute "$3")
work=$(absolute "$4")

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

rm -rf "$work"
mkdir -p "$work"
work=$(cd "$work" && pwd -P)

# Ardour finds VST3 bundles in ~/.vst3, keeps what its scanner learnt about
# them in $XDG_CACHE_HOME/ardour7/vst and reads its settings and Lua scripts
# from $XDG_CONFIG_HOME/ardour7: all of them live in the work folder.
export HOME="$work/home"
export XDG_CONFIG_HOME="$work/config"
export XDG_CACHE_HOME="$work/cache"
export XDG_DATA_HOME="$work/data"
mkdir -p "$HOME/.vst3" "$XDG_CACHE_HOME" "$XDG_DATA_HOME" "$XDG_CONFIG_HOME/ardour7/scripts" \
    "$work/scripts" "$work/sessions" "$work/recordings" "$work/logs"

# The player and the recorder are Lua plug-ins, found by name in Ardour's
# script folder; the session scripts find their helpers through LUA_PATH.
cp "$here/voice_player.lua" "$here/master_recorder.lua" "$XDG_CONFIG_HOME/ardour7/scripts/"
cp "$here/wav.lua" "$here/rig.lua" "$here/inputs.lua" "$here/session.lua" "$here/recall.lua" \
    "$here/check.lua" "$work/scripts/"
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

recordings="$work/recordings"
ardour session-mono "$work/scripts/session.lua" mono "$take" "$work/sessions/mono" "$recordings/mono.wav" "$setting"
ardour session-stereo "$work/scripts/session.lua" stereo "$take" "$work/sessions/stereo" "$recordings/stereo.wav"
ardour recall "$work/scripts/recall.lua" "$work/sessions/mono" "$take" "$recordings/mono-reloaded.wav" "$setting"
ardour check "$work/scripts/check.lua" "$take" \
    "$recordings/mono.wav" "$work/ref-mono.wav" \
    "$recordings/stereo.wav" "$work/ref-stereo.wav" \
    "$recordings/mono-reloaded.wav" "$work/ref-mono-knob.wav" "$setting"

# Every check must have reported, and passed.
for check in "mono track" "stereo track" "$knob after reloading" "reloaded mono track ($setting)"; do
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
