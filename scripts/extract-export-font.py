#!/usr/bin/python3
"""Writes the PDF export font, assets/export-fonts/Sans2.004/NotoSansCJKsc-Regular.otf.

The font is face 2 ("Noto Sans CJK SC") of Debian's NotoSansCJK-Regular.ttc
(fonts-noto-cjk). Its tables are copied as they are (lazy load, no timestamp or
bounding-box recalculation), so every build writes the same bytes. The result must
have the SHA-256 recorded in the NOTICE beside it: the client checks exported fonts
against that digest, so a different font must not be shipped silently.

Usage: extract-export-font.py [--check]   (--check only verifies an existing file)
"""

import hashlib
import os
import re
import sys
import tempfile

COLLECTION = "/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc"
FACE_INDEX = 2
FAMILY = "Noto Sans CJK SC"
ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
FONT_DIR = os.path.join(ROOT, "assets", "export-fonts", "Sans2.004")
TARGET = os.path.join(FONT_DIR, "NotoSansCJKsc-Regular.otf")
NOTICE = os.path.join(FONT_DIR, "NOTICE")


def expected_digest():
    with open(NOTICE, encoding="utf-8") as notice:
        found = re.findall(r"\b[0-9a-f]{64}\b", notice.read())
    if len(found) != 1:
        sys.exit(f"{NOTICE}: expected exactly one SHA-256 digest")
    return found[0]


def digest_of(path):
    sha = hashlib.sha256()
    with open(path, "rb") as data:
        for block in iter(lambda: data.read(1 << 20), b""):
            sha.update(block)
    return sha.hexdigest()


def extract():
    try:
        from fontTools.ttLib import TTFont
    except ImportError:
        sys.exit("python3-fonttools is missing (apt-get install python3-fonttools)")
    if not os.path.exists(COLLECTION):
        sys.exit(f"{COLLECTION} is missing (apt-get install fonts-noto-cjk)")
    font = TTFont(COLLECTION, fontNumber=FACE_INDEX, lazy=True,
                  recalcTimestamp=False, recalcBBoxes=False)
    family = font["name"].getDebugName(1)
    if family != FAMILY:
        sys.exit(f"{COLLECTION} face {FACE_INDEX} is {family!r}, not {FAMILY!r}")
    # Write beside the target and rename, so a parallel build never reads half a file.
    handle, partial = tempfile.mkstemp(dir=FONT_DIR, suffix=".partial")
    os.close(handle)
    try:
        font.save(partial, reorderTables=True)
        os.chmod(partial, 0o644)
        os.replace(partial, TARGET)
    finally:
        if os.path.exists(partial):
            os.remove(partial)


def main():
    expected = expected_digest()
    if os.path.exists(TARGET) and digest_of(TARGET) == expected:
        return
    if "--check" in sys.argv[1:]:
        sys.exit(f"{TARGET} is missing or differs from the digest in NOTICE")
    extract()
    actual = digest_of(TARGET)
    if actual != expected:
        os.remove(TARGET)
        sys.exit(f"extracted font has SHA-256 {actual}, NOTICE records {expected}; "
                 "the fonts-noto-cjk package or fontTools differs from the one the NOTICE was made with")


if __name__ == "__main__":
    main()
