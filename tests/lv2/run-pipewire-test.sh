#!/bin/sh
# LUMISOLA.lv2 in a private PipeWire sound server with no hardware. First
# jalv, through PipeWire's JACK, must show the controls at their defaults,
# the factory presets, a preset's values and the latency. Then the LUMISOLA
# microphone (tools/lumisola-mic): a take is played into the microphone's
# input and recorded from "LUMISOLA Microphone" beside a dry copy of itself,
# and what the microphone gives must be what lumisola-render makes of the
# take; the microphone must then stop cleanly and take its virtual source
# with it.
#
# Usage: tests/lv2/run-pipewire-test.sh LV2_BUNDLE MIC RENDER VOICE CHECK WORKDIR
#
# LV2_BUNDLE is the built LUMISOLA.lv2, MIC tools/lumisola-mic, RENDER
# lumisola-render, VOICE lumisola-voice, CHECK lumisola-check-microphone.
# Exits 77 (skipped) where PipeWire, jalv or ffmpeg is not installed.
set -eu

if [ $# -ne 6 ]; then
    echo "usage: $0 LV2_BUNDLE MIC RENDER VOICE CHECK WORKDIR" >&2
    exit 2
fi
bundle=$1 mic=$2 render=$3 voice=$4 check=$5 work=$6

for tool in pipewire pw-cli pw-link pw-play pw-record pw-jack jalv ffmpeg; do
    if ! command -v "$tool" >/dev/null 2>&1; then
        echo "SKIP: $tool is not installed"
        exit 77
    fi
done

rm -rf "$work"
mkdir -p "$work/run"
chmod 700 "$work/run"

# A sound server of the test's own: its socket lives in the work folder, so
# nothing reaches (or is reached by) a sound server of the machine's user.
export XDG_RUNTIME_DIR="$work/run"
export PIPEWIRE_RUNTIME_DIR="$work/run"
unset PIPEWIRE_REMOTE || true
LV2_PATH=$(dirname "$bundle")
export LV2_PATH

daemon="" microphone="" recorder=""
cleanup() {
    for pid in $recorder $microphone $daemon; do
        kill -TERM "$pid" 2>/dev/null || true
    done
    wait 2>/dev/null || true
}
trap cleanup EXIT

fail() {
    echo "FAIL: $*"
    for log in "$work"/*.log; do
        echo "--- $log"
        tail -20 "$log"
    done
    exit 1
}

# Waits up to five seconds for a command to succeed.
wait_for() {
    tries=0
    until "$@" >/dev/null 2>&1; do
        tries=$((tries + 1))
        [ "$tries" -lt 100 ] || return 1
        sleep 0.05
    done
}

# What the microphone says when it cannot run: each refusal has its status
# and names what is wrong.
refused() {
    want=$1 text=$2
    shift 2
    status=0
    "$@" >"$work/refusal.log" 2>&1 || status=$?
    if [ "$status" -ne "$want" ] || ! grep -q -e "$text" "$work/refusal.log"; then
        fail "$*: wanted status $want saying \"$text\", got $status: $(cat "$work/refusal.log")"
    fi
}
refused 1 "no PipeWire sound server is running" "$mic"
mkdir -p "$work/no-plugins"
refused 1 "LUMISOLA.lv2 is not installed" env LV2_PATH="$work/no-plugins" "$mic" --print-config
refused 1 'unknown preset "LOUD"; presets are DEFAULT, NATURAL' "$mic" --preset LOUD --print-config
refused 2 "--pitch wants a whole number 0..100" "$mic" --pitch 101 --print-config
refused 2 "--robot wants on or off" "$mic" --robot yes --print-config

# The server runs the graph at 48 kHz in quanta of 1024 samples from a dummy
# driver; there are no devices.
cat >"$work/server.conf" <<'EOF'
context.properties = {
    core.daemon = true
    core.name = pipewire-0
    log.level = 2
    default.clock.rate = 48000
    default.clock.quantum = 1024
    default.clock.min-quantum = 1024
    default.clock.max-quantum = 1024
}
context.spa-libs = {
    audio.convert.* = audioconvert/libspa-audioconvert
    support.* = support/libspa-support
}
context.modules = [
    { name = libpipewire-module-protocol-native }
    { name = libpipewire-module-metadata }
    { name = libpipewire-module-spa-node-factory }
    { name = libpipewire-module-client-node }
    { name = libpipewire-module-access }
    { name = libpipewire-module-adapter }
    { name = libpipewire-module-link-factory }
]
context.objects = [
    { factory = metadata args = { metadata.name = default } }
    { factory = spa-node-factory
        args = {
            factory.name = support.node.driver
            node.name = Dummy-Driver
            priority.driver = 20000
        }
    }
]
EOF
pipewire -c "$work/server.conf" >"$work/server.log" 2>&1 &
daemon=$!
wait_for pw-cli info 0 || fail "the private sound server did not start"

# jalv, a JACK host, through PipeWire's JACK: its console lists the
# presets, and after a second of running the controls and the output
# ports' readings.
mono_uri="https://corvane.example/plugins/lumisola#mono"
jalv_session() {
    { sleep 0.5; printf '%s\n' "$@"; sleep 1; printf 'controls\nmonitors\n'; sleep 0.5; } | pw-jack jalv "$mono_uri" >"$work/jalv.log" 2>&1 ||
        fail "jalv could not run LUMISOLA Mono"
}
jalv_shows() {
    grep -q -e "$1" "$work/jalv.log" || fail "jalv did not show \"$1\""
}
jalv_session presets
for control in "shine = 40.0" "space = 30.0" "echo = 20.0" "pitch = 40.0" "key = 0.0" "sing = 1.0" "robot = 0.0" "latency = 1440.0"; do
    jalv_shows "$control"
done
for preset in DEFAULT NATURAL BALLAD UPTEMPO KARAOKE "STEADY VOICE" "PITCH ASSIST"; do
    jalv_shows "#mono-preset-.* ($preset)"
done
# jalv reads the presets in before it applies one.
jalv_session presets "preset ${mono_uri}-preset-karaoke"
for control in "shine = 40.0" "space = 35.0" "echo = 50.0"; do
    jalv_shows "$control"
done

settings="--pitch 100 --shine 0 --space 0 --echo 0"
# shellcheck disable=SC2086
"$mic" $settings >"$work/microphone.log" 2>&1 &
microphone=$!

node_id() {
    pw-cli ls Node | awk -v wanted="\"$1\"" '
        $1 == "id" { id = $2; sub(",", "", id) }
        $1 == "node.name" && $3 == wanted { print id }'
}
has_node() { [ -n "$(node_id "$1")" ]; }
wait_for has_node lumisola_microphone || fail "no LUMISOLA Microphone node appeared"
wait_for has_node lumisola_microphone.input || fail "the microphone's input did not appear"
pw-cli ls Node | grep -q 'node.description = "LUMISOLA Microphone"' || fail "the virtual source is not called LUMISOLA Microphone"
pw-cli info "$(node_id lumisola_microphone)" | grep -q 'media.class = "Audio/Source"' || fail "LUMISOLA Microphone is not an audio source"

# Without a session manager nobody gives the microphone's streams their
# ports: the test does what one would.
mono_ports() {
    pw-cli set-param "$(node_id "$1")" PortConfig "{ direction: $2, mode: dsp, monitor: false, format: { mediaType: audio, mediaSubtype: raw, format: F32P, rate: 48000, channels: 1, position: [ MONO ] } }"
}
mono_ports lumisola_microphone.input Input >/dev/null
mono_ports lumisola_microphone Output >/dev/null
has_port() { pw-link -io | grep -q "^$1\$"; }
wait_for has_port lumisola_microphone.input:input_MONO || fail "the microphone's input has no port"
wait_for has_port lumisola_microphone:capture_MONO || fail "LUMISOLA Microphone has no port"

# A sung take between half a second of silence either side, so a stream's
# first and last quanta carry no voice.
"$voice" "$work/voice.wav" --contour melody --seconds 0.4 >/dev/null
ffmpeg -nostdin -loglevel error -y -i "$work/voice.wav" -af "adelay=24000S,apad=pad_dur=0.5" -c:a pcm_f32le "$work/take.wav"
# shellcheck disable=SC2086
"$render" "$work/take.wav" "$work/reference.wav" $settings >"$work/render.log"

stream_props() {
    echo "{ node.name = $1 adapter.auto-port-config = { mode = dsp monitor = false position = preserve } }"
}
# On a machine too busy to keep real time the player can fall behind and cut
# the take short (the check exits 3); the take is then played again, at most
# three times in all.
player_port() { pw-link -o | grep '^lumisola_test_player:' | head -1; }
has_player_port() { [ -n "$(player_port)" ]; }
play_take() {
    pw-record --channels 2 --format f32 -P "$(stream_props lumisola_test_recorder)" "$work/recording.wav" >"$work/recorder.log" 2>&1 &
    recorder=$!
    wait_for has_port lumisola_test_recorder:input_FR || fail "the recorder has no ports"
    pw-link lumisola_microphone:capture_MONO lumisola_test_recorder:input_FR

    pw-play -P "$(stream_props lumisola_test_player)" "$work/take.wav" >"$work/player.log" 2>&1 &
    player=$!
    wait_for has_player_port || fail "the player has no port"
    port=$(player_port)
    pw-link "$port" lumisola_microphone.input:input_MONO
    pw-link "$port" lumisola_test_recorder:input_FL
    wait "$player" || fail "the player failed"
    sleep 0.3
    kill -INT "$recorder"
    wait "$recorder" || true
    recorder=""
    "$check" "$work/recording.wav" "$work/take.wav" "$work/reference.wav" 1440
}
attempt=1
status=0
play_take || status=$?
while [ "$status" -eq 3 ] && [ "$attempt" -lt 3 ]; do
    attempt=$((attempt + 1))
    echo "the player fell behind; playing the take again (attempt $attempt)"
    status=0
    play_take || status=$?
done
[ "$status" -eq 0 ] || fail "the microphone's recording"

# Stopping: the microphone ends cleanly and its source goes with it.
kill -TERM "$microphone"
status=0
wait "$microphone" || status=$?
microphone=""
[ "$status" -eq 0 ] || fail "lumisola-mic ended with status $status when stopped"
wait_for sh -c "! pw-cli ls Node | grep -q lumisola_microphone" || fail "LUMISOLA Microphone stayed after the microphone stopped"

echo "jalv runs LUMISOLA Mono; the LUMISOLA microphone sounds as lumisola-render and stops cleanly"
