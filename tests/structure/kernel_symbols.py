#!/usr/bin/env python3
"""What the kernel files export, read from the built libraries.

A kernel file, <family>_<isa>.cpp, is compiled for its instruction set. Any function it emits with
external linkage (an inline function, a template instance of ours or of the standard library) is
a candidate for the copy the linker keeps for the whole program, which would then run AVX-512 code
on a processor without it. So every symbol such an object defines with external linkage must lie
in its own namespace vellum::<family>::<isa>: there it is the kernel's table and nothing else can
share its name. Local symbols (unnamed namespaces, static functions) are the object's own.

Usage: kernel_symbols.py [--nm NM] [--isa ISA]... [--require] <archive>...
  prints every symbol out of place and exits 1 when there is one; --require also fails when no
  kernel object is found at all.
"""
import argparse
import re
import subprocess
import sys

# With -A, each line: archive[member]: name type value [size]; a demangled name may hold spaces.
ENTRY = re.compile(r"^.*?\[(?P<member>[^\]]+)\]: (?P<name>.+) (?P<type>[A-Za-z]) [0-9a-fA-F]+"
                   r"( [0-9a-fA-F]*)?$")
# Data the compiler emits on its own, never code: pointers for exception handling, the type
# descriptions of the tables' function types that the sanitizers' checks compare, and the marks
# by which AddressSanitizer finds a global defined twice.
ALLOWED = re.compile(r"^(DW\.ref\.|typeinfo for |typeinfo name for |__odr_asan\.)")


def symbols(nm, archive):
    """(member, type, demangled name) for every defined symbol of the archive's members."""
    out = subprocess.run([nm, "-A", "-P", "-C", "--defined-only", archive], check=True,
                         capture_output=True, text=True).stdout
    for line in out.splitlines():
        e = ENTRY.match(line)
        if e:
            yield e.group("member"), e.group("type"), e.group("name")


def kernel_isa(member, isas):
    """The instruction set of a kernel object, from its name (<family>_<isa>.cpp.o), or None."""
    m = re.match(r"^([a-z0-9]+)_([a-z0-9]+)\.cpp\.o$", member)
    return m.group(2) if m and m.group(2) in isas else None


def check(entries, isas):
    """Problems in (member, type, name) entries; also the kernel objects seen."""
    problems, seen = [], set()
    for member, kind, name in entries:
        isa = kernel_isa(member, isas)
        if isa is None:
            continue
        seen.add(member)
        if kind.islower() or ALLOWED.match(name):
            continue  # local to the object
        if not re.match(rf"^vellum::(\w+::)*{isa}::", name):
            problems.append(f"{member}: {kind} {name}: exported by a kernel built for {isa}, "
                            f"outside a namespace vellum::...::{isa}")
    return problems, seen


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--nm", default="nm")
    parser.add_argument("--isa", action="append", default=[])
    parser.add_argument("--require", action="store_true")
    parser.add_argument("archives", nargs="+")
    args = parser.parse_args()
    entries = [e for a in args.archives for e in symbols(args.nm, a)]
    problems, seen = check(entries, set(args.isa))
    for p in problems:
        print(p)
    if args.require and not seen:
        print("no kernel object found in " + " ".join(args.archives))
        return 1
    print(f"{len(seen)} kernel objects: {', '.join(sorted(seen))}")
    return 1 if problems or (args.require and not seen) else 0


if __name__ == "__main__":
    sys.exit(main())
