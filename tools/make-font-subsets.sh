#!/usr/bin/env bash
# Builds the typefaces that the LUMISOLA window embeds, from Debian packages:
#
#   resources/NotoSansJP-Subset.ttf       Japanese face, Regular, cut down
#   resources/NotoSansJP-Bold-Subset.ttf  Japanese face, Bold, cut down
#   resources/JetBrainsMono-Regular.ttf   monospace face for readouts
#   resources/JetBrainsMono-Bold.ttf      monospace face for labels and captions
#   resources/LICENSE-NotoSansCJK.txt     licence of the Japanese face
#   resources/LICENSE-JetBrainsMono.txt   licence of the monospace face
#
# The full Japanese face is about 16 MB per weight, far too much to compile
# into a plug-in. The cut keeps what the window can ever show: ASCII, Latin-1,
# punctuation, kana, full-width forms, the 2965 everyday kanji (JIS X 0208
# level 1) and every character of tools/font-subset-texts.txt, so the
# window's own words are covered even where a kanji lies outside level 1.
#
# The same packages give the same bytes on every run (checked with sha256).
# Installs fonts-noto-cjk, fonts-jetbrains-mono and fonttools when something
# is missing, with sudo when not run as root.
#
# Usage: tools/make-font-subsets.sh
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
root="$(cd "$here/.." && pwd)"
out="$root/resources"
texts="$here/font-subset-texts.txt"

# Debian's own interpreter: python3-fonttools is installed for it, not for
# any other python3 that may come first on PATH.
python=/usr/bin/python3

noto_regular=/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc
noto_bold=/usr/share/fonts/opentype/noto/NotoSansCJK-Bold.ttc
noto_copyright=/usr/share/doc/fonts-noto-cjk/copyright
mono_regular=/usr/share/fonts/truetype/jetbrains-mono/JetBrainsMono-Regular.ttf
mono_bold=/usr/share/fonts/truetype/jetbrains-mono/JetBrainsMono-Bold.ttf
mono_copyright=/usr/share/doc/fonts-jetbrains-mono/copyright
apache_text=/usr/share/common-licenses/Apache-2.0

have_everything() {
    [[ -x "$python" ]] && "$python" -c 'import fontTools.subset' 2>/dev/null &&
        [[ -f "$noto_regular" && -f "$noto_bold" && -f "$noto_copyright" ]] &&
        [[ -f "$mono_regular" && -f "$mono_bold" && -f "$mono_copyright" && -f "$apache_text" ]]
}

if ! have_everything; then
    sudo=()
    if [[ "$(id -u)" -ne 0 ]]; then
        if ! command -v sudo >/dev/null 2>&1; then
            echo "make-font-subsets: packages are missing; run as root or install sudo" >&2
            exit 1
        fi
        sudo=(sudo)
    fi
    echo "make-font-subsets: installing fonts-noto-cjk fonts-jetbrains-mono fonttools" >&2
    # A fresh machine has no package lists yet.
    "${sudo[@]}" apt-get update
    "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive \
        apt-get install -y --no-install-recommends fonts-noto-cjk fonts-jetbrains-mono fonttools
fi

if ! have_everything; then
    echo "make-font-subsets: fonts or fonttools still missing after installing" >&2
    exit 1
fi

[[ -f "$texts" ]] || { echo "make-font-subsets: $texts not found" >&2; exit 1; }
mkdir -p "$out"

# --- Japanese face: Regular and Bold -------------------------------------
#
# Choices, each for the plug-in's sake:
# - Only the Japanese member of the collection, and only its Japanese (and
#   default) language systems: the Chinese and Korean local forms would
#   triple the glyph count and are never asked for by a Japanese window.
# - Every other layout feature stays (kana, vertical and width forms,
#   proportional spacing), so the face behaves like the original in any
#   shaper.
# - No hinting: the window draws glyph outlines unhinted and scales them
#   itself, so the hints would only add bytes (about 15 %).
# - The name table stays whole (family "Noto Sans CJK JP", copyright and
#   licence fields).
# - The source's own timestamp is kept, so a re-run gives the same bytes.
"$python" - "$noto_regular" "$noto_bold" "$texts" "$out" <<'PY'
import sys

from fontTools import subset
from fontTools.ttLib import TTCollection, TTFont

regular_path, bold_path, texts_path, out_dir = sys.argv[1:5]


def code_points(texts_path):
    wanted = set()

    def span(first, last):
        wanted.update(range(first, last + 1))

    span(0x0020, 0x007E)  # printable ASCII
    span(0x00A0, 0x00FF)  # Latin-1: ° × · and friends
    span(0x2010, 0x2027)  # dashes, quotes, bullet, ellipsis
    span(0x2030, 0x205E)  # per mille, primes, reference mark
    span(0x2190, 0x2193)  # arrows
    span(0x2605, 0x2606)  # ★ ☆
    span(0x3000, 0x303F)  # Japanese punctuation and brackets
    span(0x3040, 0x309F)  # hiragana
    span(0x30A0, 0x30FF)  # katakana
    span(0xFF00, 0xFFEF)  # full-width and half-width forms

    # Everyday kanji: JIS X 0208 level 1 is rows 0x30..0x4F, the last row
    # ending at cell 0x53 (2965 characters).
    kanji = 0
    for row in range(0x30, 0x50):
        for cell in range(0x21, 0x7F):
            if row == 0x4F and cell > 0x53:
                break
            try:
                character = bytes((row | 0x80, cell | 0x80)).decode("euc_jp")
            except UnicodeDecodeError:
                continue
            wanted.add(ord(character))
            kanji += 1
    if kanji != 2965:
        sys.exit(f"make-font-subsets: expected 2965 level-1 kanji, decoded {kanji}")

    with open(texts_path, encoding="utf-8") as f:
        for line in f:
            if line.startswith("#"):
                continue
            wanted.update(ord(c) for c in line.rstrip("\n"))
    return sorted(wanted)


def japanese_member(path):
    # The collection holds JP, KR, SC, TC, HK and their Mono cuts; find JP by
    # its family name rather than trusting its position.
    for number, font in enumerate(TTCollection(path).fonts):
        if font["name"].getDebugName(1) == "Noto Sans CJK JP":
            return number
    sys.exit(f"make-font-subsets: no 'Noto Sans CJK JP' face in {path}")


def keep_japanese_language_systems(font):
    for tag in ("GSUB", "GPOS"):
        if tag not in font:
            continue
        for record in font[tag].table.ScriptList.ScriptRecord:
            script = record.Script
            script.LangSysRecord = [r for r in script.LangSysRecord if r.LangSysTag == "JAN "]
            script.LangSysCount = len(script.LangSysRecord)


unicodes = code_points(texts_path)
print(f"make-font-subsets: {len(unicodes)} code points asked for")

for source, target in ((regular_path, "NotoSansJP-Subset.ttf"), (bold_path, "NotoSansJP-Bold-Subset.ttf")):
    number = japanese_member(source)
    font = TTFont(source, fontNumber=number, recalcTimestamp=False)
    keep_japanese_language_systems(font)

    options = subset.Options()
    options.parse_opts([
        "--layout-features=*",
        "--no-hinting",
        "--name-IDs=*",
        "--name-languages=*",
        "--notdef-outline",
    ])
    subsetter = subset.Subsetter(options)
    subsetter.populate(unicodes=unicodes)
    subsetter.subset(font)
    font.save(f"{out_dir}/{target}")
    print(f"make-font-subsets: {target} from font number {number} of {source}, "
          f"{len(font.getGlyphOrder())} glyphs")
PY

# --- Monospace faces -----------------------------------------------------
# Debian ships static Regular and Bold cuts (not a variable font), used as
# they are: both are small, and the bold one is what the labels are drawn in.
install -m 0644 "$mono_regular" "$out/JetBrainsMono-Regular.ttf"
install -m 0644 "$mono_bold" "$out/JetBrainsMono-Bold.ttf"

# --- Licences --------------------------------------------------------------
# Both faces carry the same SIL Open Font License 1.1; its text comes from the
# licence stanza of Debian's copyright file for the Japanese face.
# The stand-alone "License: SIL-1.1" paragraph holds the text, one space in,
# with "." for blank lines.
ofl_text="$(awk 'BEGIN { RS = "" } /^License: SIL-1\.1\n/ { print; exit }' "$noto_copyright" |
    sed -e '1d' -e 's/^ //' -e 's/^\.$//')"
if ! grep -q 'SIL OPEN FONT LICENSE Version 1.1' <<<"$ofl_text"; then
    echo "make-font-subsets: no OFL 1.1 text in $noto_copyright" >&2
    exit 1
fi

font_field() { # font path, name ID
    "$python" -c 'import sys
from fontTools.ttLib import TTFont
print(TTFont(sys.argv[1])["name"].getDebugName(int(sys.argv[2])))' "$1" "$2"
}

{
    echo "Noto Sans CJK JP (Regular and Bold), cut down to the characters the"
    echo "LUMISOLA window uses: resources/NotoSansJP-Subset.ttf and"
    echo "resources/NotoSansJP-Bold-Subset.ttf. Made from Debian's fonts-noto-cjk"
    echo "by tools/make-font-subsets.sh: unused glyphs, the hints and the Chinese"
    echo "and Korean local forms were removed; nothing was added or redrawn."
    echo
    echo "Copyright notice in the font: $(font_field "$out/NotoSansJP-Subset.ttf" 0)"
    echo "Copyright in Debian's record: $(sed -n '/^Files: \*$/,/^$/s/^Copyright: //p' "$noto_copyright" | head -n 1)"
    echo
    echo "$ofl_text"
} >"$out/LICENSE-NotoSansCJK.txt"

{
    echo "JetBrains Mono Regular and Bold: resources/JetBrainsMono-Regular.ttf and"
    echo "resources/JetBrainsMono-Bold.ttf, copied unchanged from Debian's"
    echo "fonts-jetbrains-mono by tools/make-font-subsets.sh."
    echo
    echo "Copyright notice in the font: $(font_field "$mono_regular" 0)"
    echo "Licence named in the font: $(font_field "$mono_regular" 13)"
    echo
    echo "Debian's copyright record for the package names the Apache License 2.0"
    echo "instead; both grants allow bundling the font with software, and both"
    echo "texts follow."
    echo
    echo "========================================================================"
    echo
    echo "$ofl_text"
    echo
    echo "========================================================================"
    echo
    cat "$apache_text"
} >"$out/LICENSE-JetBrainsMono.txt"

# --- Check ---------------------------------------------------------------
# Every character of the window's texts must map to a glyph in both weights,
# and every file must load as a font.
"$python" - "$texts" "$out" <<'PY'
import sys

from fontTools.ttLib import TTFont

texts_path, out_dir = sys.argv[1:3]
with open(texts_path, encoding="utf-8") as f:
    needed = sorted({c for line in f if not line.startswith("#") for c in line.rstrip("\n")})

failed = False
for name in ("NotoSansJP-Subset.ttf", "NotoSansJP-Bold-Subset.ttf", "JetBrainsMono-Regular.ttf", "JetBrainsMono-Bold.ttf"):
    font = TTFont(f"{out_dir}/{name}")
    cmap = font.getBestCmap()
    outlines = "CFF" if "CFF " in font else "glyf" if "glyf" in font else "unknown"
    print(f"make-font-subsets: {name}: family '{font['name'].getDebugName(1)}', "
          f"{len(font.getGlyphOrder())} glyphs, {outlines} outlines")
    if name.startswith("NotoSansJP"):
        missing = [c for c in needed if ord(c) not in cmap]
        if missing:
            failed = True
            print(f"make-font-subsets: {name} lacks " + " ".join(f"U+{ord(c):04X}" for c in missing),
                  file=sys.stderr)
    else:
        missing = [chr(c) for c in range(0x20, 0x7F) if c not in cmap]
        if missing:
            failed = True
            print(f"make-font-subsets: {name} lacks ASCII " + "".join(missing), file=sys.stderr)
sys.exit(1 if failed else 0)
PY

(cd "$out" && sha256sum NotoSansJP-Subset.ttf NotoSansJP-Bold-Subset.ttf JetBrainsMono-Regular.ttf JetBrainsMono-Bold.ttf \
    LICENSE-NotoSansCJK.txt LICENSE-JetBrainsMono.txt)
