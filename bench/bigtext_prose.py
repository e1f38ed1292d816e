#!/usr/bin/env python3
"""Writes exactly SIZE bytes of English prose in printable ASCII and LF-ended lines to OUT:
the translated messages of the British, Canadian, Australian and New Zealand English gettext
catalogs under /usr/share/locale and the licence texts of /usr/share/common-licenses, in a fixed
order, repeated until the size is reached (the last line is cut short and ended with LF).

Usage: bigtext_prose.py SIZE OUT
"""
import glob
import os
import re
import sys

# The gettext catalogs are read as the text test's corpus reads them.
HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "platform"))
from text_corpus import catalog_strings  # noqa: E402

CATALOG_LANGS = ("en_GB", "en_CA", "en_AU", "en_NZ")
LICENSES = "/usr/share/common-licenses"
PRINTABLE = re.compile(r"^[\x20-\x7e]*$")


def lines():
    for lang in CATALOG_LANGS:
        for path in sorted(glob.glob(f"/usr/share/locale/{lang}/LC_MESSAGES/*.mo")):
            for message in catalog_strings(path):
                yield from message.replace("\t", " ").splitlines()
    for path in sorted(glob.glob(os.path.join(LICENSES, "*"))):
        if os.path.isfile(path) and not os.path.islink(path):
            with open(path, encoding="utf-8", errors="replace") as f:
                yield from f.read().replace("\t", "    ").splitlines()


def main():
    size, out = int(sys.argv[1]), sys.argv[2]
    corpus = "".join(l.rstrip() + "\n" for l in lines() if PRINTABLE.match(l)).encode("ascii")
    if len(corpus) < 4096:
        sys.exit("bigtext_prose: too little English text on this machine")
    with open(out, "wb") as f:
        left = size
        while left > 0:
            piece = corpus[:left]
            if len(piece) == left:
                piece = piece[:-1] + b"\n"
            f.write(piece)
            left -= len(piece)


if __name__ == "__main__":
    main()
