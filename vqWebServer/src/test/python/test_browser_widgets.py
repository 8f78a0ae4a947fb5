"""The widgets in a real browser session: the shipped vqWebServer (its own
sessions, the controls' backing classes installed) serves our own initial
page from a copy of the resource folder, with the check's rules added to
vqHttpConfig.xml; a data server with the simulated device on a loopback
device address. Choosing an option sets a /local path and the selection
comes back; the node tree lists the data server's nodes (those the shipped
signal properties name), a typed filter
narrows it, "All" and "None" choose what it shows, and a filter that does
not compile leaves the chosen node shown and the session alive; a second
tree's predefined views, chosen and typed over by their labels; the picker
writes the chosen key."""

import json
import re
import unittest

from browser_common import BrowserServers, device_frequency
from web_common import main

TREE_PATTERN = "/dev0/.*"
PICK_PATTERN = "/dev0/oscs/[0-9]+/freq"
FILTER = ".*/oscs/.*"
RULES = """
  <rule data-vqconfig="wchoice" backingClass="HTMLObjectSelect">
    <option value="a">Alpha</option><option value="b">B &amp; C</option><option value="c">Gamma</option></rule>
  <rule data-vqconfig="wnodes" backingClass="HTMLObjectTree"><path-matcher>%s</path-matcher></rule>
  <rule data-vqconfig="wviews" backingClass="HTMLObjectTree"><path-matcher>%s</path-matcher>
    <predefined-filter name="Everything">.*</predefined-filter>
    <predefined-filter name="Oscillators">%s</predefined-filter></rule>
  <rule data-vqconfig="wpick" backingClass="HTMLObjectSingleTree"><path-matcher>%s</path-matcher></rule>
</config>""" % (TREE_PATTERN, TREE_PATTERN, FILTER, PICK_PATTERN)
MALFORMED = "(["
TYPED = ".*/demods/.*"
# Every leaf node of the data server, by absolute path.
LIST_RECURSIVE_ABSOLUTE_LEAVES = 7


class WidgetCheck(unittest.TestCase):

    @classmethod
    def setUpClass(cls):
        cls.kit = BrowserServers([], fixtures=False)
        cls.kit.__enter__()
        cls.addClassCleanup(cls.kit.__exit__, None, None, None)
        cls.kit.serve_page("widgets.xhtml", RULES)
        device_frequency(cls.kit.server)

    def server_nodes(self, pattern):
        with self.kit.server.session() as s:
            listed = s.list_nodes("/", LIST_RECURSIVE_ABSOLUTE_LEAVES)
        return sorted(p.lower() for p in listed if re.fullmatch(pattern, p.lower()))

    def test_select_tree_and_picker(self):
        argument = json.dumps({"choice": "b", "filter": FILTER, "malformed": MALFORMED, "view": FILTER, "typed": TYPED})
        shown = self.kit.drive(self, "check_widgets.js", self.kit.base(), self.kit.evidence, argument)
        log = self.kit.web.log_text()

        select = shown["select"]
        self.assertEqual(select["options"], ["a", "b", "c"])
        self.assertEqual((select["value"], select["shown"]), ("b", "b"))
        self.assertEqual(select["came"][-1:], ["b"], "the session sends the selection back")

        tree = shown["tree"]
        # The nodes the signal properties name, all of them the data server's.
        listed = set(tree["listed"])
        self.assertIn("/dev0/oscs/0/freq", listed)
        self.assertLessEqual(listed, set(self.server_nodes(TREE_PATTERN)))
        self.assertEqual(sorted(tree["filtered"]), sorted(key for key in listed if re.fullmatch(FILTER, key)))
        self.assertTrue(tree["filtered"], tree)
        self.assertLess(len(tree["filtered"]), len(listed))
        self.assertEqual(tree["all"], ",".join(tree["filtered"]), "All chooses what the tree shows")
        self.assertEqual(tree["checked"], [tree["kept"]])
        # The malformed filter matches nothing: only the chosen node stays,
        # the page keeps polling and the filter is logged once.
        self.assertEqual(tree["malformed"], [tree["kept"]])
        self.assertEqual(tree["lost"], "")
        self.assertGreaterEqual(tree["pollsAfterMalformed"], 2)
        self.assertEqual(tree["selection"][-1], tree["kept"])
        for tree_id in ("wtree", "wview"):
            self.assertEqual(log.count("Tree %s: the view filter '%s' matches nothing" % (tree_id, MALFORMED)), 1,
                             log[-3000:])

        # The second tree's views: chosen, its expression fills the filter
        # text; typed text is custom; text that does not compile gives way to
        # the first view.
        view = shown["view"]
        self.assertEqual(view["fields"], ["Selection\u00a0Filter", "View\u00a0Filter"])
        self.assertEqual(view["labels"], ["Everything", "Oscillators", "(custom)"])
        self.assertEqual((view["first"]["filter"], view["first"]["chosen"]), (".*", "Everything"))
        self.assertEqual(sorted(view["first"]["keys"]), sorted(listed))
        self.assertEqual(sorted(view["chosen"]["keys"]), sorted(tree["filtered"]))
        self.assertEqual(sorted(view["typed"]["keys"]), sorted(key for key in listed if re.fullmatch(TYPED, key)))
        self.assertTrue(view["typed"]["keys"], view)
        self.assertEqual(sorted(view["malformed"]["keys"]), sorted(listed))

        pick = shown["pick"]
        self.assertEqual(sorted(pick["keys"]), self.server_nodes(PICK_PATTERN))
        self.assertNotEqual(pick["chosen"], pick["active"])
        self.assertEqual(pick["shown"], pick["chosen"], "the picker writes the chosen key")
        self.assertEqual((pick["hiddenBefore"], pick["hiddenAfter"]), ("none", "none"))

        self.assertEqual((shown["lost"], shown["applyFailures"]), ("", 0))
        self.assertFalse([line for line in shown["console"] if "error" in line.lower()], shown["console"])


if __name__ == "__main__":
    main()
