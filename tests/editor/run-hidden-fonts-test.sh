#!/usr/bin/env bash
# The window drawn with the system's font folders hidden must be the very
# picture drawn normally, in English and in Japanese: every text the window
# draws comes from its embedded faces, whatever fonts a machine has.
#
# Usage: run-hidden-fonts-test.sh LUMISOLA-SNAPSHOT WORK-DIR
# Skipped (77) where no private mount namespace can be made.
set -euo pipefail

snapshot="$1"
work="$2"
empty="$work/no-fonts"
mkdir -p "$empty"

if ! unshare --mount --propagation private true 2>/dev/null; then
    echo "run-hidden-fonts-test: no private mount namespace here, skipped"
    exit 77
fi

# Every folder the font lookup may search, hidden behind an empty one.
font_folders=(/usr/share/fonts /usr/local/share/fonts /usr/share/X11/fonts "$HOME/.fonts" "$HOME/.local/share/fonts")

for language in C.UTF-8 ja_JP.UTF-8; do
    normal="$work/window-$language.png"
    hidden="$work/window-$language-no-system-fonts.png"
    rm -f "$normal" "$hidden"
    LC_ALL="$language" "$snapshot" "$normal"
    LC_ALL="$language" unshare --mount --propagation private bash -c '
        empty="$1"; shift
        snapshot="$1"; shift
        picture="$1"; shift
        for folder in "$@"; do
            if [[ -d "$folder" ]]; then
                mount --bind "$empty" "$folder"
            fi
        done
        exec "$snapshot" "$picture"' bash "$empty" "$snapshot" "$hidden" "${font_folders[@]}"
    if ! cmp --quiet "$normal" "$hidden"; then
        echo "run-hidden-fonts-test: $language: the window differs without the system's fonts ($normal, $hidden)" >&2
        exit 1
    fi
    echo "run-hidden-fonts-test: $language: the same picture without the system's fonts"
done
