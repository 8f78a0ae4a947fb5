#!/usr/bin/env python3
"""Checks the rule of docs/style.md for `impl::`: a type in `norvex::impl`
is named outside its module only by implementation code (a file that
defines `impl::` types or their members itself), by the facade or the
composition that makes or holds it (`make_shared<impl::X>`,
`make_unique<impl::X>`, a `unique_ptr` or `shared_ptr` of it, in the file
or in the other file of its header/source pair), and by tests, test
fixtures and benchmarks. Prints each file that breaks it and exits 1 on any.

    check_impl.py <source root>
    check_impl.py --planted <source root>   adds a caller outside a module
                                            that names one of its impl::
                                            types; it must be reported
"""

import os
import re
import sys

# The figures with their plots, handlers and wave views, and the instrument
# tabs, are one family of page objects built in four targets: for this rule
# they are one module.
FAMILY = ("vqInterface/vqHttpCore/figures", "vqInterface/vqHttpCore/plot", "vqInterface/vqHttpCore/wave",
          "vqInterface/vqHttpCore/tabs")
SUFFIXES = (".hpp", ".cpp", ".h")
# What only tests, fixtures and benchmarks build.
TEST_PARTS = ("/src/test/", "/src/bench/", "/src/fuzz/", "/src/web/")
TEST_ROOTS = ("vqTestSupport/", "bench/")
TOKEN = re.compile(r"\bnamespace\s+(\w+)?\s*\{|\b(?:class|struct)\s+(?:\[\[[^\]]*\]\]\s*)?(\w+)(?:\s+final)?\s*"
                   r"(?::[^;{]*)?\{|\{|\}")
COMMENTS_AND_TEXTS = re.compile(r"//[^\n]*|/\*.*?\*/|\"(?:\\.|[^\"\\\n])*\"|'(?:\\.|[^'\\\n])*'", re.S)
INCLUDE = re.compile(r'#\s*include\s*"([^"]+)"')


def code_of(text):
    """The text without comments, string and character literals."""
    return COMMENTS_AND_TEXTS.sub(lambda m: " " if m.group(0)[0] in "/\"'" else m.group(0), text)


def sources(root):
    found = []
    for folder, subfolders, names in os.walk(root):
        subfolders[:] = [d for d in subfolders if not d.startswith(".") and d not in ("build", "node_modules")]
        for name in names:
            if name.endswith(SUFFIXES):
                found.append(os.path.relpath(os.path.join(folder, name), root))
    return sorted(found)


def module_of(path):
    parts = path.split("/")
    if "src" not in parts:
        return None
    folder = "/".join(parts[:parts.index("src")])
    return "vqHttpCore figures" if folder in FAMILY else folder


def is_test(path):
    return path.startswith(TEST_ROOTS) or any(part in "/" + path for part in TEST_PARTS)


def impl_types(code):
    """Names of the classes and structs defined at namespace scope directly
    in a namespace `impl`, and whether the code defines anything in one."""
    stack = []
    names = []
    defines = False
    for match in TOKEN.finditer(code):
        token = match.group(0)
        if token.startswith("namespace"):
            stack.append(("namespace", match.group(1) or ""))
            continue
        inside_impl = any(kind == "namespace" and name == "impl" for kind, name in stack)
        if token != "}" and inside_impl:
            defines = True
        if match.group(2):
            if all(kind == "namespace" for kind, _ in stack) and stack and stack[-1][1] == "impl":
                names.append(match.group(2))
            stack.append(("class", match.group(2)))
        elif token == "{":
            stack.append(("block", ""))
        elif stack:
            stack.pop()
    return names, defines


def pair_of(path, codes):
    stem = os.path.splitext(os.path.basename(path))[0]
    module = module_of(path)
    return [other for other in codes if other != path and module_of(other) == module and
            os.path.splitext(os.path.basename(other))[0] == stem]


def breaches(codes, raw):
    defined = {}
    implementation = set()
    for path, code in codes.items():
        names, defines = impl_types(code)
        for name in names:
            defined.setdefault(name, []).append(path)
        if defines:
            implementation.add(path)
    words = {path: set(re.findall(r"\w+", code)) for path, code in codes.items()}
    found = []
    for name, where in sorted(defined.items()):
        modules = {module_of(path) for path in where}
        headers = {os.path.basename(path) for path in where if not path.endswith(".cpp")}
        qualified = re.compile(r"\bimpl::%s\b" % re.escape(name))
        holds = re.compile(r"\b(?:make_shared|make_unique|unique_ptr|shared_ptr)<\s*(?:impl::)?%s\s*>" %
                           re.escape(name))
        for path, code in codes.items():
            if name not in words[path] or module_of(path) in modules or is_test(path) or path in implementation:
                continue
            # A bare name counts only where a header defining the type is included.
            included = {os.path.basename(include) for include in INCLUDE.findall(raw[path])}
            if not qualified.search(code) and not (included & headers):
                continue
            if any(holds.search(codes[other]) for other in [path] + pair_of(path, codes)):
                continue
            found.append("%s names impl::%s of %s" % (path, name, ", ".join(sorted(modules))))
    return found


def read_tree(root):
    raw = {}
    for path in sources(root):
        with open(os.path.join(root, path), errors="replace") as handle:
            raw[path] = handle.read()
    return raw


def main():
    planted = sys.argv[1] == "--planted"
    root = sys.argv[2] if planted else sys.argv[1]
    raw = read_tree(root)
    if planted:
        # A client-side caller that reaches into the device worker's poll step.
        path = "vqInterface/vqCore/client/src/main/cpp/Planted.cpp"
        raw[path] = ('#include "SampleReads.hpp"\nnamespace norvex {\n'
                     "void planted(impl::SampleReads& reads) { reads.wakeAll(); }\n}\n")
        found = breaches({p: code_of(t) for p, t in raw.items()}, raw)
        hit = [line for line in found if line.startswith(path)]
        print("\n".join(hit) if hit else "the planted caller was not reported")
        return 0 if hit else 1
    found = breaches({p: code_of(t) for p, t in raw.items()}, raw)
    for line in found:
        print(line)
    print("%d sources checked; %d name an impl:: type of another module against the rule" % (len(raw), len(found)))
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main())
