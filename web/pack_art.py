#!/usr/bin/env python3
"""Packs the game's SVG art into one file for the page, whose browser draws each sprite from it
at the density of the screen (the desktop's build renders PNG files from the same sources).

Usage: pack_art.py MANIFEST OUT   (MANIFEST: assets/art/sprites.json)

OUT is JSON: {"sprites": {name: {"size": [w, h], "svg": text}}}, the size in units as the
manifest gives it. A sprite whose file is missing stops the build: the page would lack it.
"""

import json
import os
import sys


def main():
    if len(sys.argv) != 3:
        print(__doc__.strip().splitlines()[2], file=sys.stderr)
        return 2
    manifest, out = sys.argv[1:]
    try:
        with open(manifest, encoding="utf-8") as f:
            doc = json.load(f)
    except (OSError, ValueError) as e:
        print(f"error: {manifest}: {e}", file=sys.stderr)
        return 1
    sprites = {}
    for entry in doc.get("sprites", []):
        name, file, size = entry.get("name"), entry.get("file"), entry.get("size")
        if not isinstance(name, str) or not isinstance(file, str) or not isinstance(size, list):
            print(f"error: {manifest}: a sprite without name, file or size: {entry}",
                  file=sys.stderr)
            return 1
        path = os.path.join(os.path.dirname(manifest), file)
        try:
            with open(path, encoding="utf-8") as f:
                svg = f.read()
        except OSError as e:
            print(f"error: {manifest}: sprite '{name}': {e}", file=sys.stderr)
            return 1
        sprites[name] = {"size": size, "svg": svg}
    tmp = out + ".tmp"
    with open(tmp, "w", encoding="utf-8") as f:
        json.dump({"sprites": sprites}, f, separators=(",", ":"), ensure_ascii=False)
    os.replace(tmp, out)
    return 0


if __name__ == "__main__":
    sys.exit(main())
