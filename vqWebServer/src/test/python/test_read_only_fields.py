"""A node the device models make read-only is shown as a read-out on every
shipped page, never as a box a user types into: every field bound to a
device path whose rule lets the user set it is looked up in the node
listings of both device models, and one whose node is read-only is named
with its page. No server is started."""

import os
import re
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.normpath(os.path.join(HERE, "..", "..", "..", ".."))
RESOURCES = os.path.join(ROOT, "vqInterface", "vqHttpCore", "resources")
LISTINGS = os.path.join(ROOT, "data-server", "vqServer.AsyncIO", "models", "src", "test", "data")
READ_ONLY = 0x08


def read(path):
    with open(path, encoding="utf-8") as f:
        return f.read()


def read_only_rules():
    """The data-vqconfig rules that never send a set."""
    return set(re.findall(r'<rule data-vqconfig="([^"]+)"[^>]*readonly="true"', read(os.path.join(RESOURCES,
                                                                                            "vqHttpConfig.xml"))))


def node_flags():
    """(path below the device, flags) of every node of both models."""
    nodes = []
    for name in ("brandol_tree.txt", "vosmer_tree.txt"):
        for line in read(os.path.join(LISTINGS, name)).splitlines():
            parts = line.split()
            if len(parts) < 5:
                continue
            path = "/" + parts[1].split("/", 2)[2]
            nodes.append((path, int(parts[3])))
    return nodes


def settable_device_fields():
    """(page, id, path template) of every element bound to a device path
    whose rule lets the user set it."""
    readonly = read_only_rules()
    pages = [os.path.join(RESOURCES, f) for f in os.listdir(RESOURCES) if f.endswith(".html")]
    fragments = os.path.join(RESOURCES, "fragments")
    pages += [os.path.join(fragments, f) for f in os.listdir(fragments) if f.endswith(".html")]
    fields = []
    for page in sorted(pages):
        for tag in re.findall(r"<(?:input|select|textarea)\b[^>]*>", read(page)):
            path = re.search(r'data-vqpath="(/\$device\$/[^",]+)', tag)
            config = re.search(r'data-vqconfig="([^"]+)"', tag)
            # A hidden input holds a value for the page's scripts, not for the user.
            if not path or (config and config.group(1) in readonly) or "readonly" in tag or 'type="hidden"' in tag:
                continue
            ident = re.search(r'id="([^"]+)"', tag)
            fields.append((os.path.relpath(page, RESOURCES), ident.group(1) if ident else "?",
                           path.group(1)[len("/$device$"):]))
    return fields


class ReadOnlyFields(unittest.TestCase):

    def test_no_read_only_node_is_shown_as_a_field_to_type_into(self):
        nodes = node_flags()
        self.assertGreater(len(nodes), 1000, "the node listings were not read")
        fields = settable_device_fields()
        self.assertGreater(len(fields), 50, "the pages' device fields were not found")
        wrong = []
        for page, ident, template in fields:
            pattern = re.compile("^" + re.sub(r"\\\$[a-z]+\\\$", "[0-9]+", re.escape(template)) + "$", re.I)
            flags = [flag for path, flag in nodes if pattern.match(path)]
            if flags and all(flag & READ_ONLY for flag in flags):
                wrong.append("%s: %s (%s)" % (page, ident, template))
        self.assertEqual(wrong, [], "read-only nodes shown as fields to set")


if __name__ == "__main__":
    unittest.main()
