#!/usr/bin/env python3
"""Checks the one-module road of the README for every label of the map's
table "Modules and their tests" (docs/internals.md): building the target
`<label>_tests` in a clean build folder builds every program and file of
the build that the tests `ctest -L '^<label>$'` selects run or read.

It asks the build's own records instead of building each target anew:
CTest's list of the tests (`ctest --show-only=json-v1`: command, arguments,
environment, labels) and Ninja's graph (`ninja -t targets all`, `ninja -t
graph <target>`: everything a target is built from). A path of the build
folder that a test names (an argument, or an environment value) and the
build makes must be among the target's inputs; a folder the test names,
with files the build makes below it, must hold at least one the target
builds. A label whose tests are not built yet (CTest's `<target>_NOT_BUILT`
entry) may select nothing; any other must select a test. Prints each miss
and exits 1 on any.

    check_test_targets.py <build folder> <map file> [<ctest>]
    check_test_targets.py --planted <build folder> <map file> [<ctest>]
        takes from each target that builds an extra program its first one;
        each such label must then be a miss
"""

import json
import os
import re
import subprocess
import sys


def map_labels(map_file):
    """The labels of the map's table, with whether the row says it has no
    tests: the module names that open a cell (none where its note says "no
    tests"), and those named after "label" or "also" in its note."""
    text = open(map_file, encoding="utf-8").read()
    start = text.index("## Modules and their tests")
    end = text.index("\n## ", start + 1)
    labels = {}
    for line in text[start:end].splitlines():
        if not line.startswith("| `") and not line.startswith("| label"):
            continue
        cells = [cell.strip() for cell in line.strip().strip("|").split("|")]
        for module in cells[1::2]:
            if not module:
                continue
            head, _, note = module.partition(" (")
            for name in re.findall(r"`([\w]+)`", head):
                labels[name] = "no tests" in note
            for name in re.findall(r"(?:label|also) `([\w]+)`", note):
                labels[name] = False
    return labels


def ninja(build, *args):
    return subprocess.run(["ninja", "-C", build] + list(args), check=True, capture_output=True,
                          text=True).stdout


def build_outputs(build):
    """What the build makes (relative to the build folder), without Ninja's
    phony names."""
    outputs = set()
    for line in ninja(build, "-t", "targets", "all").splitlines():
        path, _, rule = line.rpartition(": ")
        if rule != "phony":
            outputs.add(path)
    return outputs


def phony_targets(build):
    return {line.rpartition(": ")[0] for line in ninja(build, "-t", "targets", "all").splitlines()}


def written_commands(build):
    """Each test's command as CMake wrote it into the CTestTestfile.cmake
    files: CTest leaves out the command of a program not built yet."""
    commands = {}
    for folder, _, names in os.walk(build):
        if "CTestTestfile.cmake" not in names:
            continue
        with open(os.path.join(folder, "CTestTestfile.cmake"), encoding="utf-8") as f:
            for line in f:
                found = re.match(r"add_test\(\[=\[(.+?)\]=\] (.*)\)$", line.strip())
                if found:
                    commands[found.group(1)] = re.findall(r'"((?:[^"\\]|\\.)*)"', found.group(2))
    return commands


def built_by(build, target):
    """Every file and name the target is built from, itself included: the
    nodes of its graph (`ninja -t graph`), order-only steps too."""
    return set(re.findall(r'label="([^"]*)"', ninja(build, "-t", "graph", target)))


def named_paths(test, build, commands):
    """The paths below the build folder that a test's command and
    environment name, relative to it."""
    words = list(test.get("command") or commands.get(test["name"], []))
    for prop in test.get("properties", []):
        if prop["name"] == "ENVIRONMENT":
            words += [value.partition("=")[2] for value in prop["value"]]
    found = set()
    prefix = build.rstrip("/") + "/"
    for word in words:
        for part in re.split(r"[:=,;]", word):
            if part.startswith(prefix):
                found.add(os.path.normpath(part[len(prefix):]))
    return found


def test_labels(test):
    for prop in test.get("properties", []):
        if prop["name"] == "LABELS":
            return prop["value"]
    return []


def misses(build, map_file, ctest, planted=None):
    build = os.path.abspath(build)
    tests = json.loads(subprocess.run([ctest, "--show-only=json-v1"], cwd=build, check=True, capture_output=True,
                                      text=True).stdout)["tests"]
    outputs = build_outputs(build)
    names = phony_targets(build)
    commands = written_commands(build)
    found = []
    for label, no_tests in sorted(map_labels(map_file).items()):
        if no_tests:
            continue
        target = label + "_tests"
        selected = [test for test in tests if label in test_labels(test)]
        unbuilt = any(test["name"] == target + "_NOT_BUILT" for test in tests)
        if not selected:
            if not unbuilt:
                found.append("label %s: ctest -L '^%s$' selects no test" % (label, label))
            continue
        if target not in names:
            found.append("label %s: there is no target %s to build its tests with" % (label, target))
            continue
        inputs = built_by(build, target)
        # What each test needs from the build, in the order CTest lists them.
        needed = []
        for test in selected:
            for path in sorted(named_paths(test, build, commands)):
                if path in outputs:
                    needed.append((test["name"], path, [path]))
                else:
                    below = [out for out in outputs if out.startswith(path + "/") and "/CMakeFiles/" not in out]
                    if below:
                        needed.append((test["name"], path, below))
        if planted is not None:
            extra = [entry for entry in needed if entry[1] != target and entry[1] in outputs and
                     os.path.basename(entry[1]) != target and entry[1] in inputs]
            if not extra:
                continue
            inputs.discard(extra[0][1])
            planted.add(label)
        for name, path, made in needed:
            if not any(out in inputs for out in made):
                found.append("label %s: %s runs %s, which %s does not build" % (label, name, path, target))
    return found


def main(argv):
    planted = set() if "--planted" in argv else None
    argv = [arg for arg in argv if arg != "--planted"]
    if len(argv) < 2:
        print(__doc__, file=sys.stderr)
        return 2
    build, map_file = argv[0], argv[1]
    ctest = argv[2] if len(argv) > 2 else "ctest"
    if not os.path.exists(os.path.join(build, "build.ninja")):
        print("%s is not a Ninja build folder" % build, file=sys.stderr)
        return 2
    found = misses(build, map_file, ctest, planted)
    if planted is not None:
        reported = {line.split(":")[0][len("label "):] for line in found}
        unreported = sorted(planted - reported)
        print("planted a missing program in %d labels: %s" % (len(planted), ", ".join(sorted(planted))))
        for label in unreported:
            print("label %s: the program taken from %s_tests went unreported" % (label, label))
        return 1 if unreported or not planted else 0
    for line in found:
        print(line)
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
