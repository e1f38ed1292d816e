#!/usr/bin/env python3
"""The layering check on small trees: a sound one passes, and each kind of break is reported."""
import os
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import layering  # noqa: E402

SOUND = {
    "platform/sys/types.h": "#pragma once\n",
    "platform/ui/wnd.h": ('#pragma once\n#include "platform/sys/types.h"\nclass QWidget;\n'
                          "class CWnd {\n public:\n  int GetDlgCtrlID() const;\n\n private:\n"
                          "  QWidget* m_pWidget = nullptr;\n};\n"),
    "platform/ui/framework.h": '#pragma once\n#include "platform/ui/wnd.h"\n',
    "platform/ui/wnd.cpp": '#include <QWidget>\n#include "platform/ui/wnd.h"\n',
    "engine/engine.h": '#pragma once\n#include "platform/sys/types.h"\n',
    "dialog/about.h": '#pragma once\n#include "platform/ui/framework.h"\n',
    "dialog/main.cpp": '#include "dialog/about.h"\n#include "engine/engine.h"\n',
    "app/app.cpp": '#include "dialog/about.h"\n#include <vector>\n',
}


def run(changes):
    files = dict(SOUND, **changes)
    with tempfile.TemporaryDirectory() as root:
        for path, text in files.items():
            os.makedirs(os.path.join(root, os.path.dirname(path)), exist_ok=True)
            with open(os.path.join(root, path), "w", encoding="utf-8") as f:
                f.write(text)
        return layering.check(root)


class Layering(unittest.TestCase):
    def test_a_sound_tree_passes(self):
        self.assertEqual(run({}), [])

    def test_each_break_is_reported(self):
        cases = [
            ("an include up a layer", {"dialog/main.cpp": '#include "app/app.h"\n',
                                       "app/app.h": "#pragma once\n"}, "app/app.h of app"),
            ("the engine on the framework", {"engine/engine.h": '#include "platform/ui/wnd.h"\n'},
             "engine includes platform/ui/wnd.h"),
            ("Qt above the framework", {"app/app.cpp": "#include <QGuiApplication>\n"},
             "Qt header <QGuiApplication>"),
            ("a framework header that is not public",
             {"dialog/main.cpp": '#include "platform/ui/wnd.h"\n'},
             "not one of the framework's public headers"),
            ("a Qt type shown by a public header",
             {"platform/ui/wnd.h": ("#pragma once\nclass QWidget;\nclass CWnd {\n public:\n"
                                    "  QWidget* GetWidget() const;\n};\n")},
             "a Qt type in a public header"),
            ("an include cycle", {"engine/a.h": '#include "engine/b.h"\n',
                                  "engine/b.h": '#include "engine/a.h"\n'}, "include cycle"),
        ]
        for name, changes, expected in cases:
            with self.subTest(name):
                problems = run(changes)
                self.assertTrue(any(expected in p for p in problems), problems)


TABLE = {
    "platform/sys": ("sys", False, ["vellum_platform_sys"], []),
    "platform/ui": ("ui", True, ["vellum_platform_ui"], ["platform/sys"]),
    "dialog": ("dialog", False, ["vellum_dialog"], ["platform/ui"]),
}
DIAGRAM = """# Vellum

```mermaid
flowchart TD
  dialog["dialog/ · vellum_dialog<br/>the windows"]
  ui["platform/ui/ · vellum_platform_ui<br/>the framework"]
  sys["platform/sys/ · vellum_platform_sys<br/>the system"]
  dialog --> ui
  ui --> sys
```
"""


def diagram(text):
    with tempfile.TemporaryDirectory() as root:
        path = os.path.join(root, "README.md")
        with open(path, "w", encoding="utf-8") as f:
            f.write(text)
        return layering.diagram_problems(path, TABLE)


class Diagram(unittest.TestCase):
    def test_the_list_drawn_passes(self):
        self.assertEqual(diagram(DIAGRAM), [])

    def test_each_difference_is_reported(self):
        cases = [
            ("an edge missing", DIAGRAM.replace("  ui --> sys\n", ""), "lacks the edge ui --> sys"),
            ("an edge too many", DIAGRAM.replace("  ui --> sys\n", "  ui --> sys\n  dialog --> sys\n"),
             "dialog --> sys is not in the layer list"),
            ("a layer missing", DIAGRAM.replace('  ui["platform/ui/', '  framework["platform/ui/'),
             "no node ui"),
            ("a layer in another folder", DIAGRAM.replace('dialog["dialog/', 'dialog["app/'),
             "no node dialog"),
        ]
        for name, text, expected in cases:
            with self.subTest(name):
                problems = diagram(text)
                self.assertTrue(any(expected in p for p in problems), problems)

    def test_the_list_holds_the_include_rule(self):
        below = layering.closure(TABLE)
        self.assertEqual(below["dialog"], ["platform/ui", "platform/sys"])
        self.assertEqual(below["platform/sys"], [])


if __name__ == "__main__":
    unittest.main()
