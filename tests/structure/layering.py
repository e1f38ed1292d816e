#!/usr/bin/env python3
"""The program's layers, checked from its sources.

Each folder is a layer; a file may include headers of its own layer and of the layers below it,
and only the public headers of the framework layer (platform/ui). Qt is the framework layer's
own: no Qt header above it, and no Qt type in what its public headers show outside their private
parts. Includes between the program's files form no cycle.

The layers are those of cmake/layers.txt, and the README's diagram must show exactly them.

Usage: layering.py <source root>   prints every break and exits 1 when there is one.
"""
import os
import re
import sys

LAYERS_FILE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "cmake",
                           "layers.txt")


def load_layers(path=LAYERS_FILE):
    """The layers of cmake/layers.txt: {folder: (diagram name, uses Qt, targets, stands on)}."""
    layers = {}
    with open(path, encoding="utf-8") as f:
        for line in f:
            fields = line.split("#", 1)[0].split()
            if not fields:
                continue
            folder, name, qt, targets, *below = fields
            layers[folder] = (name, qt == "qt", targets.split(","),
                              [] if below == ["-"] else below)
    return layers


def closure(layers):
    """What each layer may include besides itself: what it stands on, and so on down."""
    below = {}

    def down(layer):
        if layer not in below:
            below[layer] = []
            for b in layers[layer][3]:
                for c in [b] + down(b):
                    if c not in below[layer]:
                        below[layer].append(c)
        return below[layer]

    for layer in layers:
        down(layer)
    return below


LAYER_TABLE = load_layers()
# Layer of a file: the longest matching prefix.
LAYERS = list(LAYER_TABLE)
# What each layer may include, besides itself.
BELOW = closure(LAYER_TABLE)
QT_LAYERS = {layer for layer, (_, qt, _, _) in LAYER_TABLE.items() if qt}
# The framework layer's headers that the layers above it may include.
FRAMEWORK_PUBLIC = {"platform/ui/framework.h", "platform/ui/dlgtemplate.h"}

INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]')
QT_HEADER = re.compile(r"^(Q[A-Z]\w*|Qt\w*|q[a-z]+\.h)(/|$)")
QT_NAME = re.compile(r"\bQ[A-Z]\w+\b|\bQt::")
FORWARD = re.compile(r"^\s*(class|struct)\s+Q[A-Z]\w*\s*;")
SOURCES = (".h", ".cpp")


def layer_of(path):
    best = None
    for layer in LAYERS:
        if path.startswith(layer + "/") and (best is None or len(layer) > len(best)):
            best = layer
    return best


def sources(root):
    for layer in set(LAYERS):
        top = os.path.join(root, layer)
        for folder, _, names in os.walk(top):
            for name in names:
                if name.endswith(SOURCES):
                    path = os.path.relpath(os.path.join(folder, name), root)
                    if layer_of(path) is not None:
                        yield path


def includes(root, path):
    with open(os.path.join(root, path), encoding="utf-8") as f:
        for number, line in enumerate(f, 1):
            m = INCLUDE.match(line)
            if m:
                yield number, m.group(1), m.group(2)


def public_qt_uses(root, path):
    """Lines of a header that show a Qt name outside a private part or a forward declaration."""
    access = []  # per open class: its current access
    found = []
    with open(os.path.join(root, path), encoding="utf-8") as f:
        for number, line in enumerate(f, 1):
            code = line.split("//", 1)[0]
            opened = re.match(r"^\s*(class|struct)\s+\w+[^;]*\{", code)
            if opened:
                access.append("private" if opened.group(1) == "class" else "public")
            m = re.match(r"^\s*(public|protected|private)\s*:", code)
            if m and access:
                access[-1] = m.group(1)
            hidden = access and access[-1] == "private"
            if QT_NAME.search(code) and not FORWARD.match(code) and not hidden:
                found.append((number, line.strip()))
            if re.match(r"^\s*\}\s*;", code) and access:
                access.pop()
    return found


def check(root):
    problems = []
    files = sorted(sources(root))
    known = set(files)
    graph = {}
    for path in files:
        layer = layer_of(path)
        graph[path] = []
        for number, kind, target in includes(root, path):
            where = f"{path}:{number}"
            if kind == "<":
                if QT_HEADER.match(target) and layer not in QT_LAYERS:
                    problems.append(f"{where}: Qt header <{target}> above the framework layer")
                continue
            if target not in known:
                continue  # a header outside the layers: tests, generated files
            graph[path].append(target)
            to = layer_of(target)
            if to != layer and to not in BELOW[layer]:
                problems.append(f"{where}: {layer} includes {target} of {to}, a layer above it "
                                "or beside it")
            elif to in QT_LAYERS and layer not in QT_LAYERS and target not in FRAMEWORK_PUBLIC:
                problems.append(f"{where}: {target} is not one of the framework's public headers")

    # What the framework's public headers show, with everything they include from the layer.
    seen, todo = set(), sorted(FRAMEWORK_PUBLIC & known)
    while todo:
        header = todo.pop()
        if header in seen:
            continue
        seen.add(header)
        for number, line in public_qt_uses(root, header):
            problems.append(f"{header}:{number}: a Qt type in a public header: {line}")
        todo.extend(t for t in graph.get(header, []) if layer_of(t) in QT_LAYERS)

    # Include cycles, by depth-first search.
    state = {}
    def visit(path, stack):
        state[path] = "open"
        stack.append(path)
        for target in graph.get(path, []):
            if state.get(target) == "open":
                cycle = stack[stack.index(target):] + [target]
                problems.append("include cycle: " + " -> ".join(cycle))
            elif target not in state:
                visit(target, stack)
        stack.pop()
        state[path] = "done"
    for path in files:
        if path not in state:
            visit(path, [])
    return problems


NODE = re.compile(r'^\s*(\w+)\["([^"]*)"\]\s*$')
EDGE = re.compile(r"^\s*(\w+)\s*-->\s*(\w+)\s*$")


def diagram_problems(readme, table=None):
    """Where the README's layer diagram (its mermaid flowchart) differs from the layer list: a
    layer missing or shown with another folder, an edge missing or one too many."""
    table = LAYER_TABLE if table is None else table
    nodes, edges, inside = {}, set(), False
    with open(readme, encoding="utf-8") as f:
        for line in f:
            if line.strip() == "```mermaid":
                inside = True
            elif inside and line.strip() == "```":
                break
            elif inside:
                m = NODE.match(line)
                if m:
                    nodes[m.group(1)] = m.group(2)
                m = EDGE.match(line)
                if m:
                    edges.add((m.group(1), m.group(2)))
    problems = []
    expected = set()
    for folder, (name, _, targets, below) in table.items():
        label = nodes.get(name)
        if label is None or not label.startswith(folder + "/ · " + targets[0]):
            problems.append(f"{readme}: the diagram has no node {name} for {folder}/ · "
                            f"{targets[0]}")
        expected.update((name, table[b][0]) for b in below)
    names = {name for name, _, _, _ in table.values()}
    for a, b in sorted(expected - edges):
        problems.append(f"{readme}: the diagram lacks the edge {a} --> {b}")
    for a, b in sorted(edges - expected):
        if a in names or b in names:
            problems.append(f"{readme}: the diagram's edge {a} --> {b} is not in the layer list")
    return problems


def main():
    if len(sys.argv) != 2:
        print(__doc__.strip().splitlines()[-1], file=sys.stderr)
        return 2
    problems = check(sys.argv[1]) + diagram_problems(os.path.join(sys.argv[1], "README.md"))
    for p in problems:
        print(p)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
