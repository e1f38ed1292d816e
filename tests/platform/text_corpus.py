#!/usr/bin/env python3
"""Writes a corpus of real text found on this machine, one string a line:
source <TAB> language <TAB> text (UTF-8; tab, CR, LF and backslash written as \\t \\r \\n \\\\).

Sources:
  ui     translated messages of the gettext catalogs under /usr/share/locale
  names  names of languages, countries, scripts and currencies (the iso-codes catalogs), and the
         day and month names of the C library's locale sources
  words  words of the hunspell dictionaries, read in each dictionary's own encoding

Every language present is taken; a language gives at most a fixed number of strings per source,
picked by a hash of the text so that the choice is the same on every run.
"""
import glob
import os
import re
import struct
import sys
import zlib

LOCALE_DIR = "/usr/share/locale"
I18N_LOCALES = "/usr/share/i18n/locales"
HUNSPELL_DIR = "/usr/share/hunspell"
ISO_CATALOGS = ("iso_639", "iso_3166", "iso_15924", "iso_4217")
CAP = {"ui": 300, "names": 300, "words": 600}


def stable_order(strings):
    return sorted(strings, key=lambda s: (zlib.crc32(s.encode("utf-8")), s))


def catalog_strings(path):
    """The translations in a compiled gettext catalog (every plural form), in its charset."""
    with open(path, "rb") as f:
        data = f.read()
    if len(data) < 20:
        return []
    order = {0x950412DE: "<", 0xDE120495: ">"}.get(struct.unpack_from("<I", data)[0])
    if order is None:
        return []
    count, originals, translations = struct.unpack_from(order + "3I", data, 8)
    strings, charset = [], "utf-8"
    for i in range(count):
        original_length = struct.unpack_from(order + "I", data, originals + 8 * i)[0]
        length, offset = struct.unpack_from(order + "2I", data, translations + 8 * i)
        raw = data[offset:offset + length]
        if original_length == 0:  # the header
            m = re.search(rb"charset=([-\w]+)", raw)
            charset = m.group(1).decode("ascii") if m else charset
            continue
        for form in raw.split(b"\0"):
            try:
                text = form.decode(charset)
            except (UnicodeDecodeError, LookupError):
                continue
            if text.strip():
                strings.append(text)
    return strings


def from_catalogs(add):
    for lang in sorted(os.listdir(LOCALE_DIR)):
        for path in sorted(glob.glob(os.path.join(LOCALE_DIR, lang, "LC_MESSAGES", "*.mo"))):
            name = os.path.basename(path)
            source = "names" if name.startswith(ISO_CATALOGS) else "ui"
            for s in catalog_strings(path):
                add(source, lang, s)


UCODE = re.compile(r"<U([0-9A-Fa-f]{4,8})>")
TIME_KEYS = ("abday", "day", "abmon", "mon", "alt_mon", "ab_alt_mon")


def from_locale_sources(add):
    for path in sorted(glob.glob(os.path.join(I18N_LOCALES, "*"))):
        lang = os.path.basename(path)
        try:
            with open(path, encoding="utf-8", errors="replace") as f:
                text = f.read()
        except OSError:
            continue
        section = re.search(r"^LC_TIME\s*$(.*?)^END LC_TIME", text, re.M | re.S)
        if not section:
            continue
        body = section.group(1).replace("/\n", " ")
        for line in body.splitlines():
            words = line.split(None, 1)
            if len(words) == 2 and words[0] in TIME_KEYS:
                for quoted in re.findall(r'"([^"]*)"', words[1]):
                    s = UCODE.sub(lambda m: chr(int(m.group(1), 16)), quoted)
                    if s.strip():
                        add("names", lang, s)


def from_dictionaries(add):
    seen = set()
    for aff in sorted(glob.glob(os.path.join(HUNSPELL_DIR, "*.aff"))):
        dic = aff[:-4] + ".dic"
        real = os.path.realpath(dic)
        if real in seen or not os.path.exists(dic):
            continue
        seen.add(real)
        encoding = "ISO-8859-1"
        with open(aff, "rb") as f:
            for raw in f:
                m = re.match(rb"(?:\xEF\xBB\xBF)?\s*SET\s+(\S+)", raw)
                if m:
                    encoding = m.group(1).decode("ascii")
                    break
        encoding = {"ISO8859-7": "ISO-8859-7", "ISO8859-13": "ISO-8859-13",
                    "ISO8859-2": "ISO-8859-2", "ISO8859-1": "ISO-8859-1",
                    "ISO8859-15": "ISO-8859-15"}.get(encoding, encoding)
        lang = os.path.basename(aff)[:-4]
        with open(dic, "rb") as f:
            lines = f.read().split(b"\n")[1:]
        step = max(1, len(lines) // (CAP["words"] * 4))
        for raw in lines[::step]:
            word = raw.split(b"/", 1)[0].split(b"\t", 1)[0].strip()
            try:
                s = word.decode(encoding)
            except (UnicodeDecodeError, LookupError):
                continue
            if s:
                add("words", lang, s)


def main(out_path):
    pools = {}

    def add(source, lang, s):
        pools.setdefault((source, lang), set()).add(s)

    from_catalogs(add)
    from_locale_sources(add)
    from_dictionaries(add)
    escapes = str.maketrans({"\\": "\\\\", "\t": "\\t", "\r": "\\r", "\n": "\\n"})
    lines = 0
    with open(out_path, "w", encoding="utf-8", newline="\n") as out:
        for (source, lang), strings in sorted(pools.items()):
            for s in stable_order(strings)[:CAP[source]]:
                out.write(f"{source}\t{lang}\t{s.translate(escapes)}\n")
                lines += 1
    print(f"{lines} strings in {len(pools)} pools", file=sys.stderr)


if __name__ == "__main__":
    main(sys.argv[1])
