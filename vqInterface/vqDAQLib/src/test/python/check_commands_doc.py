"""docs/vqDAQ-commands.md lists exactly the commands the extension's
dispatcher knows: the entries of its command tables (the *Commands.cpp
files of its source folder), and "connect" and "connected" which it answers
itself.

    check_commands_doc.py <vqDAQLib/src/main/cpp> <vqDAQ-commands.md>"""

import glob
import os
import re
import sys


def main():
    folder, doc_path = sys.argv[1:3]
    source = "\n".join(open(path).read() for path in sorted(glob.glob(os.path.join(folder, "*Commands.cpp"))))
    doc = open(doc_path).read()
    tables = re.findall(r"static const CommandTable table = \{(.*?)\n  \};", source, re.S)
    known = set(re.findall(r'^      \{"(\w+)",', "\n".join(tables), re.M)) | {"connect", "connected"}
    listed = set()
    for row in re.findall(r"^\| (`[^|]*`) \|", doc, re.M):
        listed |= set(re.findall(r"`(\w+)`", row))
    problems = ["not listed: " + name for name in sorted(known - listed)]
    problems += ["listed but unknown: " + name for name in sorted(listed - known)]
    # The commands of the command word alone, and those with arguments in
    # their four groups.
    if len(tables) != 5 or len(known) < 50:
        problems.append("the command tables were not found (%d tables, %d names)" % (len(tables), len(known)))
    if problems:
        sys.exit("\n".join(problems))
    print("%d commands listed" % len(known))


if __name__ == "__main__":
    main()
