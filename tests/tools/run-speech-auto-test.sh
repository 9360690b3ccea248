#!/bin/sh
# AUTO listening to someone talk, as a streamer talks between songs: takes
# of speech read out by espeak-ng in eight voices, deep and high, run
# through lumisola-render --auto. None may give a key: each must end in NO
# VOICE. Prints what AUTO said for every take and how many gave a key.
#
#   tests/tools/run-speech-auto-test.sh RENDER WORKDIR
#
# Exits 77 (skipped) where espeak-ng is not installed.
set -eu

if [ $# -ne 2 ]; then
    echo "usage: $0 RENDER WORKDIR" >&2
    exit 2
fi
render=$1 work=$2
if ! command -v espeak-ng >/dev/null 2>&1; then
    echo "SKIP: espeak-ng is not installed"
    exit 77
fi
rm -rf "$work"
mkdir -p "$work"

# What a streamer might say before the first song, read twice over: about
# ninety seconds, of which AUTO needs twenty voiced ones to decide.
text="Hello everyone and welcome back to the stream. Tonight we are going to
sing a few songs together, but first let me tell you about my week. On Monday
I went to the park with my friends and we talked about music for hours. Then
on Tuesday it rained all day, so I stayed inside and practised the new song
that you asked for last time. By the way, thank you so much for all the
messages and the support, it really means a lot to me. Somebody asked which
microphone I use, and the answer is the same one as always. Okay, let me check
the chat. Yes, I can hear the music now. Are you ready? Let me know in the chat
if the sound is too loud or too quiet, and I will fix it right away. Alright,
here we go, this is the first song of the night."

# voice, pitch (0..99): men and women, flat and lively readers.
takes=0 keys=0
for reader in en-gb:30 en-us:50 en-us+f3:60 en-gb+m3:40 en-us+f4:70 en-gb-scotland:45 en-029+f2:55 en-gb-x-rp+m1:35; do
    voice=${reader%:*} pitch=${reader#*:}
    take="$work/$(printf '%s' "$voice" | tr '+' '-').wav"
    espeak-ng -v "$voice" -p "$pitch" -w "$take" "$text $text"
    said=$("$render" "$take" "$work/out.wav" --auto | grep 'AUTO:')
    echo "$said"
    takes=$((takes + 1))
    case $said in
        *"AUTO: no key; NO VOICE"*) ;;
        *) keys=$((keys + 1)) ;;
    esac
done
echo "speech: $keys of $takes takes gave a key (must be 0)"
[ "$keys" -eq 0 ]
