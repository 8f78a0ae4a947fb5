"""The signal groups of the plotter tab in Chromium against the shipped
program: the real vqWebServer serving the shipped resources, a data server on
a loopback device address and the simulated device. The tab's grouping panel
lists the plot's groups with their signals and the two drop entries; every
control of it is pressed by its accessible name (and one signal dragged), and
what the session made of it is read back from the tree it sends again and
from the waves the plot draws."""

import contextlib
import os
import tempfile
import unittest
import urllib.parse

from browser_common import LineDriver, ajax_only, live_requirements, one_tab_layout, resource_folder, save_layout, \
    start_live
from web_common import main, program

DEMOD = "/dev0/demods/0/sample"


class Groups:
    def __init__(self, driver):
        self.driver = driver

    def ask(self, word, argument=""):
        return self.driver.ask(word + (" " + urllib.parse.quote(argument, safe="") if argument else ""))


def names(tree):
    return [g["name"] for g in tree["groups"]]


def labels(tree, group):
    return [s["label"] for g in tree["groups"] if g["name"] == group for s in g["signals"]]


def live_groups(test, stack, page, layout_name):
    """The shipped program with one tab of `page` and the groups' driver on
    it."""
    node_modules, resources, sim, data_server = live_requirements()
    evidence = os.environ.get("VQ_BROWSER_EVIDENCE", tempfile.gettempdir())
    folder, html, env = resource_folder(stack, resources, "vqweb-groups-")
    ajax_only(html)
    _, _, web, interface = start_live(stack, sim, data_server, program(), html, env, ["--demod-rate", "200"],
                                      enable=1, osc_freq=(100000,), tc=0.001)
    save_layout(test, web, folder, interface, one_tab_layout(page), layout_name)
    driver = LineDriver(env, node_modules, "check_groups.js",
                        ["http://127.0.0.1:%d" % web.port, evidence, layout_name, interface])
    stack.callback(driver.close)
    return Groups(driver)


class GroupsInBrowser(unittest.TestCase):

    def test_each_plot_view_shows_its_groups_and_selects_by_them(self):
        for page in ("scope.html", "sweep.html", "trigger.html"):
            with self.subTest(page=page), contextlib.ExitStack() as stack:
                g = live_groups(self, stack, page, page.replace(".html", "layout"))
                tree = g.ask("groups")
                self.assertEqual(tree["drops"], ["[Drop signal here for new group]",
                                                 "[Drop signal/group here to remove]"], tree)
                self.assertGreater(tree["height"], 20, tree)
                # A signal not selected becomes the plot's selected one.
                group = tree["groups"][0]
                others = [s["label"] for s in group["signals"] if not s["current"]]
                if others:
                    g.ask("press", "Select " + others[0])
                    tree = g.ask("fresh")
                    current = [s["label"] for grp in tree["groups"] for s in grp["signals"] if s["current"]]
                    self.assertEqual(current, others[:1], tree)
                # A signal into a group of its own: the plot's groups, sent
                # again, hold it.
                label = group["signals"][0]["label"]
                g.ask("choose", "Move %s to=New group" % label)
                tree = g.ask("fresh")
                self.assertEqual(labels(tree, "Group of " + label), [label], tree)

    def test_a_preset_fills_the_plot_and_a_hand_change_makes_it_manual(self):
        with contextlib.ExitStack() as stack:
            g = live_groups(self, stack, "plotter.html", "presetlayout")
            g.ask("preset", "Demodulator 1 X and Y")
            self.assertEqual(g.ask("preset")["preset"], "Demodulator 1 X and Y")
            tree = g.ask("groups")
            for _ in range(2):
                shown = sorted(s["label"] for grp in tree["groups"] for s in grp["signals"])
                if shown == ["Demodulator 1 X", "Demodulator 1 Y"]:
                    break
                tree = g.ask("fresh")
            self.assertEqual(shown, ["Demodulator 1 X", "Demodulator 1 Y"], tree)
            # A signal ticked in the tree by hand: the preset is "Manual".
            ticked = g.ask("treetick", "Demod 1 Sample / R")["ticked"]
            self.assertEqual(g.ask("presetis", "Manual")["preset"], "Manual", ticked)
            tree = g.ask("fresh")
            self.assertIn(DEMOD + ".r", [s["signal"].lower() for grp in tree["groups"] for s in grp["signals"]], tree)
            # The tree spells its signals in lower case: the box ticked there
            # is named and grouped as the same signal added by its row.
            where = {s["signal"].lower(): (s["label"], grp["name"]) for grp in tree["groups"] for s in grp["signals"]}
            self.assertEqual(where[DEMOD + ".r"], ("Demodulator 1 R", where[DEMOD + ".x"][1]), tree)

    def test_every_control_of_the_groups_reaches_the_plot(self):
        with contextlib.ExitStack() as stack:
            g = live_groups(self, stack, "plotter.html", "groupslayout")
            tree = g.ask("signals", ",".join(DEMOD + "." + s for s in ("X", "Y", "R")))
            group = tree["groups"][0]["name"]
            self.assertEqual(names(tree), [group], tree)
            self.assertEqual(sorted(labels(tree, group)), ["Demodulator 1 R", "Demodulator 1 X", "Demodulator 1 Y"])
            self.assertEqual(tree["drops"], ["[Drop signal here for new group]", "[Drop signal/group here to remove]"])
            self.assertGreater(tree["height"], 20, "the panel takes room on the page")
            self.assertEqual(len(g.ask("waves")["waves"]), 3)

            def signal(tree, label):
                return [s for grp in tree["groups"] for s in grp["signals"] if s["label"] == label][0]

            # A signal selected: the plot's selected signal, which the tree
            # sent again marks.
            g.ask("press", "Select Demodulator 1 Y")
            tree = g.ask("fresh")
            self.assertTrue(signal(tree, "Demodulator 1 Y")["current"], tree)
            self.assertFalse(signal(tree, "Demodulator 1 R")["current"], tree)

            # Unticked: the plot draws the wave no more, and its groups say so.
            g.ask("untick", "Show Demodulator 1 X")
            self.assertEqual(len(g.ask("waves", "2")["waves"]), 2)
            g.ask("tick", "Show Demodulator 1 X")
            self.assertEqual(len(g.ask("waves", "3")["waves"]), 3)

            # Into a group of its own by its list: the panel names it.
            g.ask("choose", "Move Demodulator 1 X to=New group")
            tree = g.ask("fresh")
            self.assertEqual(names(tree), [group, "Group of Demodulator 1 X"], tree)
            self.assertEqual(labels(tree, "Group of Demodulator 1 X"), ["Demodulator 1 X"])

            # Renamed; a rename onto a name taken is refused and the panel
            # sends its groups again, which hold the first rename.
            g.ask("rename", "Group of Demodulator 1 X=Mine")
            g.ask("rename", "Mine=" + group)
            tree = g.ask("fresh")
            self.assertEqual(names(tree), [group, "Mine"], tree)

            # Back into the first group by dragging it onto the group; then Y
            # dragged onto the new-group entry.
            g.ask("drag", "Demodulator 1 X=" + group)
            g.ask("rename", "Mine=" + group)
            tree = g.ask("fresh")
            self.assertIn("Demodulator 1 X", labels(tree, group), tree)
            self.assertEqual(labels(tree, "Mine"), [], tree)
            g.ask("drag", "Demodulator 1 Y=[Drop signal here for new group]")
            tree = g.ask("fresh")
            self.assertEqual(labels(tree, "Group of Demodulator 1 Y"), ["Demodulator 1 Y"], tree)

            # The empty group removed by its button: the next refusal's tree
            # no longer holds it.
            g.ask("press", "Remove group Mine")
            g.ask("rename", "Group of Demodulator 1 Y=" + group)
            tree = g.ask("fresh")
            self.assertEqual(names(tree), [group, "Group of Demodulator 1 Y"], tree)

            # A signal removed by its button leaves the plot; another dragged
            # onto the remove entry too.
            g.ask("press", "Remove Demodulator 1 R")
            tree = g.ask("fresh")
            self.assertNotIn("Demodulator 1 R", labels(tree, group), tree)
            self.assertEqual(len(g.ask("waves", "2")["waves"]), 2)
            g.ask("drag", "Demodulator 1 Y=[Drop signal/group here to remove]")
            tree = g.ask("fresh")
            self.assertEqual([s["label"] for grp in tree["groups"] for s in grp["signals"]], ["Demodulator 1 X"], tree)
            self.assertEqual(len(g.ask("waves", "1")["waves"]), 1)

    def test_the_scope_after_a_removal_shows_and_selects_what_its_groups_hold(self):
        # A signal or a group removed leaves the plot's legend with the
        # panel, in either view of the scope, and what stays can be selected.
        with contextlib.ExitStack() as stack:
            g = live_groups(self, stack, "scope.html", "scoperemovallayout")
            g.ask("tick", "Run")
            g.ask("groups")
            self.assertEqual(g.ask("legend", "2")["legend"], ["Scope Ch1 Wave", "Scope Ch2 Wave"])
            g.ask("choose", "Move Scope Ch2 Wave to=New group")
            g.ask("fresh")
            g.ask("press", "Remove group Group of Scope Ch2 Wave")
            self.assertEqual(g.ask("legend", "1")["legend"], ["Scope Ch1 Wave"], g.ask("tree"))
            tree = g.ask("fresh")
            self.assertEqual([s["label"] for grp in tree["groups"] for s in grp["signals"]], ["Scope Ch1 Wave"], tree)

            # Both channels again, as a power spectrum: the waves there are
            # named with the spectrum's suffix.
            g.ask("signals", "/dev0/scopes/0/wave.0,/dev0/scopes/0/wave.1")
            g.ask("local", "scopemode=int 1")
            g.ask("local", "power=int 1")
            self.assertEqual(g.ask("legend", "2")["legend"], ["Scope Ch1 Power", "Scope Ch2 Power"])
            g.ask("press", "Remove Scope Ch2 Power")
            self.assertEqual(g.ask("legend", "1")["legend"], ["Scope Ch1 Power"], g.ask("tree"))
            tree = g.ask("fresh")
            # The one left is the plot's selected signal.
            self.assertEqual([(s["label"], s["current"]) for grp in tree["groups"] for s in grp["signals"]],
                             [("Scope Ch1 Power", True)], tree)


if __name__ == "__main__":
    main()
