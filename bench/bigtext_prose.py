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
import struct
import sys

CATALOG_LANGS = ("en_GB", "en_CA", "en_AU", "en_NZ")
LICENSES = "/usr/share/common-licenses"
PRINTABLE = re.compile(r"^[\x20-\x7e]*$")


def catalog_messages(path):
    """The translations of a compiled gettext catalog, every plural form."""
    with open(path, "rb") as f:
        data = f.read()
    if len(data) < 20:
        return []
    order = {0x950412DE: "<", 0xDE120495: ">"}.get(struct.unpack_from("<I", data)[0])
    if order is None:
        return []
    count, _, translations = struct.unpack_from(order + "3I", data, 8)
    out = []
    for i in range(1, count):  # entry 0 is the header
        length, offset = struct.unpack_from(order + "2I", data, translations + 8 * i)
        for form in data[offset:offset + length].split(b"\0"):
            out.append(form.decode("utf-8", "replace"))
    return out


def lines():
    for lang in CATALOG_LANGS:
        for path in sorted(glob.glob(f"/usr/share/locale/{lang}/LC_MESSAGES/*.mo")):
            for message in catalog_messages(path):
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
