#!/usr/bin/env python3
"""Reads a poll reply as a browser would: the XML reply, then the JSON of the
signal tree inside it. Compares the groups and signals found with the
expected ones, given one per line as hex fields:
  G <name> <type>      a group
  S <label> <path>     a signal of the group above
usage: check_group_tree.py <reply file> <tree child id> <expected file>"""
import json
import sys
import xml.etree.ElementTree as ET


def text(field):
    return "" if field == "-" else bytes.fromhex(field).decode()


def main():
    reply_file, child_id, expected_file = sys.argv[1:4]
    with open(reply_file, "rb") as f:
        root = ET.fromstring(b"<reply>" + f.read() + b"</reply>")
    trees = [d for d in root.iter("data") if d.get("childid") == child_id and d.get("type") == "tree"]
    if len(trees) != 1:
        print("expected one tree element, found %d" % len(trees))
        return 1
    tree = json.loads(trees[0].text)
    found = []
    for entry in tree["children"]:
        if not entry.get("isGroup") or entry.get("isAddGroup"):
            continue
        if entry["title"] != entry["path"]:
            print("group title and path differ: %r %r" % (entry["title"], entry["path"]))
            return 1
        found.append(("G", entry["title"], entry["type"]))
        for signal in entry["children"]:
            if signal["type"] != entry["type"]:
                print("signal type differs from its group's: %r" % signal)
                return 1
            found.append(("S", signal["title"], signal["path"]))
    expected = []
    with open(expected_file) as f:
        for line in f:
            kind, first, second = line.split()
            expected.append((kind, text(first), text(second)))
    if found != expected:
        print("found    %r\nexpected %r" % (found, expected))
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
