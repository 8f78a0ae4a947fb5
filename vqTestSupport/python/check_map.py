#!/usr/bin/env python3
"""Checks that the map of the tree (docs/internals.md) names what is there:
every file it names in backticks exists, every `file: function` pair of
its roads and recipes names a function defined in that file, and every hop
of a road (a name in backticks right after an arrow) is a function defined
in the file the road last named. Prints each miss and exits 1 on any.

    check_map.py <source root> [<map file>]
    check_map.py --planted <source root>   misspells each bare hop of the
                                           roads in turn; each must be a miss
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


# A hop with no file of its own: a function name, maybe qualified.
HOP = re.compile(r"[A-Za-z_][\w<>~]*(?:::[A-Za-z_~][\w<>]*)*(?:\(\))?")


def flatten(span):
    """A name in backticks as one line: a name may run over a line break; a
    path breaks after a "/"."""
    return re.sub(r"\s*\n\s*", " ", re.sub(r"/\s*\n\s*", "/", span)).strip()


def road_hops(text, files, read):
    """The misses among the roads' bare hops. A road is a paragraph of the
    section "Roads"; each `file` or `file: function` it names is the file its
    next bare hops must be defined in, so a hop that went to another file
    without saying so is a miss too."""
    section = re.search(r"^## Roads\n(.*?)(?=^## |\Z)", text, re.S | re.M)
    if not section:
        return ["the map has no section \"Roads\""], 0
    misses = []
    hops = 0
    for road in re.split(r"\n\s*\n", section.group(1)):
        current = []
        for span in re.finditer(r"`([^`]+)`", road):
            token = flatten(span.group(1))
            match = FILE.match(token)
            if match:
                found = files_named(match.group(1), files)
                if found:
                    current = found
                continue
            if not HOP.fullmatch(token) or not road[:span.start()].rstrip().endswith("\u2192"):
                continue
            hops += 1
            function = token.rstrip("()")
            if not current:
                misses.append("`%s`: a hop before the road names any file" % token)
            elif not any(defines(read(path), function) for path in current):
                misses.append("`%s`: a hop after %s, which defines no %s" % (token, ", ".join(current), function))
    return misses, hops


def reader(root):
    """A reader of the tree's files that reads each once."""
    sources = {}

    def read(path):
        if path not in sources:
            with open(os.path.join(root, path), encoding="utf-8", errors="replace") as f:
                sources[path] = f.read()
        return sources[path]

    return read


def planted(root, files, read):
    """Whether the check bites: each bare hop of the roads, misspelt (its
    last two letters swapped), must be reported, and nothing else."""
    with open(os.path.join(root, "docs", "internals.md"), encoding="utf-8") as f:
        text = f.read()
    section = re.search(r"^## Roads\n", text, re.M)
    missed = []
    tried = 0
    for span in re.finditer(r"`([^`]+)`", text[section.end():]):
        token = flatten(span.group(1))
        start = section.end() + span.start()
        if FILE.match(token) or not HOP.fullmatch(token) or not text[:start].rstrip().endswith("\u2192"):
            continue
        name = token.rstrip("()")
        if len(name) < 2 or name[-1] == name[-2]:
            continue
        wrong = name[:-2] + name[-1] + name[-2]
        tried += 1
        misses, _ = road_hops(text[:start + 1] + wrong + text[start + 1 + len(name):], files, read)
        if len(misses) != 1 or ("`%s`" % wrong) not in misses[0]:
            missed.append("%s misspelt as %s: %s" % (name, wrong, misses or "not reported"))
    for miss in missed:
        print(miss)
    print("%d hops misspelt in turn; %d not reported" % (tried, len(missed)))
    return 1 if missed or tried == 0 else 0


def main():
    if sys.argv[1] == "--planted":
        return planted(sys.argv[2], tree_files(sys.argv[2]), reader(sys.argv[2]))
    root = sys.argv[1]
    map_file = sys.argv[2] if len(sys.argv) > 2 else os.path.join(root, "docs", "internals.md")
    files = tree_files(root)
    with open(map_file, encoding="utf-8") as f:
        text = f.read()
    read = reader(root)
    misses = []
    checked = pairs = 0
    spans = (flatten(span) for span in re.findall(r"`([^`]+)`", text))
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
        if not any(defines(read(path), function) for path in found):
            misses.append("`%s`: %s defines no %s" % (token, ", ".join(found), function))
    hop_misses, hops = road_hops(text, files, read)
    misses += hop_misses
    for miss in misses:
        print(miss)
    print("%d file names, %d file: function pairs, %d bare hops checked; %d misses" % (checked, pairs, hops,
                                                                                        len(misses)))
    return 1 if misses else 0


if __name__ == "__main__":
    sys.exit(main())
