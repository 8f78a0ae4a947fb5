#!/usr/bin/env python3
"""Checks that tools/format bites where it should: in a scratch repository
holding a copy of the gate, each row makes a change and runs the gate
against the commit before it. A file the change touched fails when any of
its lines differs from .clang-format, the untouched ones too (a touched line
realigns its neighbours); a file the change did not touch is not read.

    check_format_gate.py <source root>
"""

import os
import shutil
import subprocess
import sys
import tempfile

FORMATTED = "int alpha = 1;\nint beta = 2;\n"
# Aligned trailing comments out of line: what an untouched neighbour of a
# realigned comment looks like.
UNFORMATTED = "int gamma = 3;  // one\nint  delta   = 4; // two\n"

# (what the row shows, files at the base commit, files written after it, gate fails, file the gate names)
ROWS = [
    ("a touched file whose untouched neighbour line differs", {"a.cpp": UNFORMATTED},
     {"a.cpp": "int gamma = 30;  // one\nint  delta   = 4; // two\n"}, True, "a.cpp"),
    ("a touched file formatted whole", {"a.cpp": FORMATTED}, {"a.cpp": "int alpha = 10;\nint beta = 2;\n"}, False, None),
    ("an untouched unformatted file beside a touched one", {"a.cpp": FORMATTED, "old.hpp": UNFORMATTED},
     {"a.cpp": "int alpha = 10;\nint beta = 2;\n"}, False, None),
    ("a new unformatted file not yet added", {"a.cpp": FORMATTED}, {"new.h": UNFORMATTED}, True, "new.h"),
]


def git(repo, *args):
    subprocess.run(["git", "-C", repo, *args], check=True, capture_output=True)


def write(repo, files):
    for name, text in files.items():
        with open(os.path.join(repo, name), "w", encoding="utf-8") as f:
            f.write(text)


def run_row(root, row):
    label, before, after, fails, named = row
    with tempfile.TemporaryDirectory() as repo:
        os.makedirs(os.path.join(repo, "tools"))
        for name in ("tools/format", "tools/deps.sh", ".clang-format"):
            shutil.copy(os.path.join(root, name), os.path.join(repo, name))
        git(repo, "init", "-q")
        git(repo, "config", "user.email", "gate@localhost")
        git(repo, "config", "user.name", "gate")
        write(repo, before)
        git(repo, "add", "-A")
        git(repo, "commit", "-q", "-m", "base")
        write(repo, after)
        env = dict(os.environ, VQ_CHANGE_BASE="HEAD")
        done = subprocess.run([os.path.join(repo, "tools", "format")], cwd=repo, env=env, capture_output=True,
                              text=True)
        problems = []
        if (done.returncode != 0) != fails:
            problems.append("exit %d, expected %s" % (done.returncode, "a failure" if fails else "0"))
        if named and named not in done.stderr:
            problems.append("the gate does not name %s" % named)
        return ["%s: %s\n%s%s" % (label, "; ".join(problems), done.stdout, done.stderr)] if problems else []


def main():
    root = sys.argv[1]
    misses = [miss for row in ROWS for miss in run_row(root, row)]
    for miss in misses:
        print(miss)
    print("%d rows; %d wrong" % (len(ROWS), len(misses)))
    return 1 if misses else 0


if __name__ == "__main__":
    sys.exit(main())
