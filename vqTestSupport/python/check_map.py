#!/usr/bin/env python3
"""Checks that the map of the tree (docs/internals.md) names what is there:
every file it names in backticks exists, and every `file: function` pair of
its roads and recipes names a function defined in that file. Prints each
miss and exits 1 on any.

    check_map.py <source root> [<map file>]
"""

import fnmatch
import os
import re
import sys

# Files the build or the programs write, named by the map beside the tree's own.
WRITTEN = {"structure.xml", "vqPython.pyi"}
SUFFIXES = ("cpp", "hpp", "h", "c", "js", "mjs", "py", "pyi", "html", "xml", "cmake", "md", "m", "css", "txt",
            "json", "map", "service", "in", "sh")
FILE = re.compile(r"^((?:[\w.*+-]+/|\.\.\./)*[\w.*+-]+\.(?:%s))(?::\s*(.+))?$" % "|".join(SUFFIXES))


def tree_files(root):
    """The source tree's files, relative to its root, without build trees
    and hidden folders."""
    found = []
    for folder, subfolders, names in os.walk(root):
        subfolders[:] = [d for d in subfolders if not d.startswith(".") and d not in ("build", "node_modules",
                                                                                      "__pycache__")]
        relative = os.path.relpath(folder, root)
        found += [name if relative == "." else os.path.join(relative, name) for name in names]
    return found


def files_named(name, files):
    """The tracked files a name of the map stands for: a bare file name, a
    path from the root, or a path shortened with `.../`."""
    parts = name.split("/.../")
    tail = parts[-1]
    heads = parts[:-1]
    found = []
    for path in files:
        if "/" in tail:
            if not (path == tail or path.endswith("/" + tail) or fnmatch.fnmatch(path, "*/" + tail)):
                continue
        elif not fnmatch.fnmatch(os.path.basename(path), tail):
            continue
        rest = path[:len(path) - len(tail)]
        if all(("/" + head + "/") in ("/" + rest) for head in heads):
            found.append(path)
    if not found and "/" in tail and not heads:
        # `folder/File.hpp`: the file somewhere below that folder.
        folder, base = tail.rsplit("/", 1)
        found = [path for path in files if os.path.basename(path) == base and ("/" + folder + "/") in ("/" + path)]
    return found


def defines(text, function):
    """Whether a source's text defines `function` (`name`, `Class::name` or
    `Class<T>::name`)."""
    qualified = function.split("::")
    name = re.escape(qualified[-1])
    if len(qualified) > 1:
        owner = re.escape(qualified[-2].split("<")[0])
        return re.search(r"\b%s\s*(<[^>]*>)?\s*::\s*%s\s*\(" % (owner, name), text) is not None
    patterns = (r"\b%s\s*\(" % name, r"\b%s\s*[:=]\s*(async\s+)?(function|\()" % name, r"\bdef\s+%s\b" % name,
                r"\bfunction\s+%s\b" % name, r"\b%s\s*[:=]" % name)
    return any(re.search(p, text) for p in patterns)


def main():
    root = sys.argv[1]
    map_file = sys.argv[2] if len(sys.argv) > 2 else os.path.join(root, "docs", "internals.md")
    files = tree_files(root)
    with open(map_file, encoding="utf-8") as f:
        text = f.read()
    misses = []
    checked = pairs = 0
    # A name may run over a line break; a path breaks after a "/".
    spans = (re.sub(r"\s*\n\s*", " ", re.sub(r"/\s*\n\s*", "/", span)) for span in re.findall(r"`([^`]+)`", text))
    for token in sorted(set(spans)):
        match = FILE.match(token.strip())
        if not match:
            continue
        name, function = match.group(1), match.group(2)
        if name in WRITTEN:
            continue
        checked += 1
        found = files_named(name, files)
        if not found:
            misses.append("`%s`: no such file in the tree" % token)
            continue
        if not function:
            continue
        function = function.strip().rstrip("()")
        if not re.fullmatch(r"[\w:<>~]+", function):
            continue
        pairs += 1
        sources = []
        for path in found:
            with open(os.path.join(root, path), encoding="utf-8", errors="replace") as f:
                sources.append(f.read())
        if not any(defines(source, function) for source in sources):
            misses.append("`%s`: %s defines no %s" % (token, ", ".join(found), function))
    for miss in misses:
        print(miss)
    print("%d file names, %d file: function pairs checked; %d misses" % (checked, pairs, len(misses)))
    return 1 if misses else 0


if __name__ == "__main__":
    sys.exit(main())
