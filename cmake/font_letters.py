#!/usr/bin/env python3
"""Writes, for each face the game ships, the code points it is cut to: the letters of the message
catalogues (po/*.po, English and translation alike) that the face sets, with digits and
punctuation, so no string the game can show lacks a glyph and nothing else is kept.

Usage: font_letters.py PO_DIR OUT_DIR [SAMPLES_FILE...]
A samples file holds more texts, a line each: a language code, a tab, the text (the tests' own
strings). Writes OUT_DIR/<face>.txt (one hex code point a line) for every face below.
"""
import pathlib
import re
import sys

# What every face keeps beside its languages' letters: ASCII's digits and punctuation, the
# spaces, and the typographic punctuation, arrows and signs the game's strings use.
COMMON = [(0x20, 0x40), (0x5B, 0x60), (0x7B, 0x7E), (0xA0, 0xBF), (0xD7, 0xD7), (0xF7, 0xF7),
          (0x2010, 0x2027), (0x2030, 0x203A), (0x20AC, 0x20AC), (0x2122, 0x2122),
          (0x2190, 0x2193), (0x2212, 0x2213), (0x2264, 0x2265), (0xFFFD, 0xFFFD)]
# The rounded face also keeps the whole of Latin-1 and Latin Extended-A, for texts no catalogue
# holds (names of levels and numbers made at run time are ASCII, but a translation may grow).
DISPLAY_BASE = [(0x20, 0x7E), (0xA0, 0x17F)]

# face -> (the catalogues whose letters it sets, the scripts it sets)
LATIN_LIKE = "latin"
FACES = {
    "Comfortaa": (None, LATIN_LIKE),
    "NotoSansArabic": (["ar"], "arabic"),
    "NotoSansDevanagari": (["hi"], "devanagari"),
    "NotoSansCJKjp": (["ja"], "cjk"),
    "NotoSansCJKkr": (["ko"], "cjk"),
    "NotoSansCJKsc": (["zh_CN"], "cjk"),
    # The face of last resort, where the package carries it (the browser's): the signs the
    # rounded face lacks (a check mark), no letters: those are all in the faces above.
    "DejaVuSans": (None, "common"),
}


def script_of(c):
    if 0x600 <= c <= 0x6FF or 0x750 <= c <= 0x77F or 0x8A0 <= c <= 0x8FF or \
            0xFB50 <= c <= 0xFDFF or 0xFE70 <= c <= 0xFEFF:
        return "arabic"
    if 0x900 <= c <= 0x97F or 0xA8E0 <= c <= 0xA8FF:
        return "devanagari"
    if 0x1100 <= c <= 0x11FF or 0x3000 <= c <= 0x9FFF or 0xAC00 <= c <= 0xD7AF or \
            0xF900 <= c <= 0xFAFF or 0xFF00 <= c <= 0xFFEF:
        return "cjk"
    if c < 0x250 or 0x250 <= c <= 0x52F or 0x1E00 <= c <= 0x1FFF:
        return LATIN_LIKE
    return "common"


UNESCAPE = {"n": "\n", "t": "\t", '"': '"', "\\": "\\", "r": "\r"}


def po_strings(path):
    """Every msgid and msgstr of a catalogue, unescaped."""
    strings, current = [], None
    for raw in path.read_text(encoding="utf-8").splitlines():
        line = raw.strip()
        if not line or line.startswith("#"):
            if current is not None:
                strings.append(current)
                current = None
            continue
        m = re.match(r'^(msgid|msgid_plural|msgstr(?:\[\d+\])?|msgctxt)\s+"(.*)"$', line)
        if m:
            if current is not None:
                strings.append(current)
            current = "" if m.group(1) == "msgctxt" else m.group(2)
            if m.group(1) == "msgctxt":
                current = None
            continue
        m = re.match(r'^"(.*)"$', line)
        if m and current is not None:
            current += m.group(1)
    if current is not None:
        strings.append(current)
    return [re.sub(r"\\(.)", lambda e: UNESCAPE.get(e.group(1), e.group(1)), s) for s in strings]


def main():
    po_dir, out_dir = pathlib.Path(sys.argv[1]), pathlib.Path(sys.argv[2])
    texts = {}  # language -> its strings
    if po_dir.is_dir():
        for po in sorted(po_dir.glob("*.po")):
            texts[po.stem] = po_strings(po)
        for pot in sorted(po_dir.glob("*.pot")):
            texts.setdefault("en", []).extend(po_strings(pot))
    for samples in sys.argv[3:]:
        for line in pathlib.Path(samples).read_text(encoding="utf-8").splitlines():
            if "\t" in line and not line.startswith("#"):
                language, text = line.split("\t", 1)
                texts.setdefault(language, []).append(text)
    out_dir.mkdir(parents=True, exist_ok=True)
    common = {c for lo, hi in COMMON for c in range(lo, hi + 1)}
    for face, (languages, script) in FACES.items():
        keep = set(common)
        if script == LATIN_LIKE:
            keep |= {c for lo, hi in DISPLAY_BASE for c in range(lo, hi + 1)}
        for language, strings in texts.items():
            if languages is not None and language not in languages:
                continue
            for s in strings:
                for ch in s:
                    c = ord(ch)
                    if script_of(c) in (script, "common"):
                        keep.add(c)
        target = out_dir / f"{face}.txt"
        text = "".join(f"{c:X}\n" for c in sorted(keep))
        if not target.exists() or target.read_text() != text:
            target.write_text(text)


if __name__ == "__main__":
    main()
