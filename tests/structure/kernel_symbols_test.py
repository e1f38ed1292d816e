#!/usr/bin/env python3
"""The kernel symbol check on objects compiled here: a kernel that exports only its table passes;
one that leaves an out-of-line copy of a template or an inline function outside its namespace is
reported.

Usage: kernel_symbols_test.py <C++ compiler> [unittest arguments]
"""
import os
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import kernel_symbols  # noqa: E402

COMPILER = "c++"
AR = "ar"

TABLE = """
namespace vellum::base64 { struct Codec { int (*run)(int); }; }
namespace vellum::base64::avx2 {
namespace { int Run(int x) { return x * 3; } }
extern const Codec kCodec;
constexpr Codec kCodec{Run};
}
"""

CASES = {
    "the table alone": (TABLE, None),
    "a standard template instantiated out of line": (
        "#include <algorithm>\n#include <vector>\n" + TABLE + """
namespace vellum::base64::avx2 {
__attribute__((noinline)) void Sort(std::vector<int>& v) { std::stable_sort(v.begin(), v.end()); }
}
""", "std::"),
    "an inline function of the family outside the instruction set's namespace": (
        """
namespace vellum::base64 { __attribute__((noinline)) inline int Twice(int x) { return 2 * x; } }
""" + TABLE.replace("return x * 3;", "return Twice(x);"), "vellum::base64::Twice"),
    "an exported function outside any namespace of the program": (
        TABLE + "int Helper(int x) { return x + 1; }\n", "Helper"),
}


def archive_of(directory, name, source, flags):
    src = os.path.join(directory, name + ".cpp")
    obj = os.path.join(directory, name + ".cpp.o")
    with open(src, "w", encoding="utf-8") as f:
        f.write(source)
    subprocess.run([COMPILER, "-std=c++20", "-O2", *flags, "-c", src, "-o", obj], check=True)
    lib = os.path.join(directory, "lib" + name + ".a")
    subprocess.run([AR, "rcs", lib, obj], check=True)
    return lib


class KernelSymbols(unittest.TestCase):
    def test_each_case(self):
        for case, (source, expected) in CASES.items():
            with self.subTest(case), tempfile.TemporaryDirectory() as d:
                lib = archive_of(d, "base64_avx2", source, ["-mavx2", "-mpopcnt"])
                problems, seen = kernel_symbols.check(kernel_symbols.symbols("nm", lib),
                                                      {"avx2"})
                self.assertEqual(seen, {"base64_avx2.cpp.o"})
                if expected is None:
                    self.assertEqual(problems, [])
                else:
                    self.assertTrue(any(expected in p for p in problems), problems)

    def test_baseline_objects_are_not_checked(self):
        with tempfile.TemporaryDirectory() as d:
            lib = archive_of(d, "base64", CASES["an exported function outside any namespace of "
                                               "the program"][0], [])
            problems, seen = kernel_symbols.check(kernel_symbols.symbols("nm", lib), {"avx2"})
            self.assertEqual((problems, seen), ([], set()))


if __name__ == "__main__":
    if len(sys.argv) > 1:
        COMPILER = sys.argv.pop(1)
    unittest.main()
