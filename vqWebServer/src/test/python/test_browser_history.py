"""The sweeper's history list in Chromium against the shipped program, driven
by what a user sees: two recorded sweeps stand as two rows of the grid
"Recorded sweeps", the newest first. Picking the older one and pressing "Use
the picked sweep" makes it the reference (its name shows as the reference),
and "Divide by the reference" draws both sweeps divided by it: the resonance
peak gives way to a normalised amplitude of 1. The "Shown" switch hides a sweep (one
trace fewer in the plot) and shows it again; a colour chosen in a row's
"Colour" field is the colour its trace is drawn in; a name typed into its
"Name" field stays as the row's name."""

import re
import unittest

from test_browser_sweep import TabServers, axis_labels
from web_common import main

F0 = 100000.0
START, STOP, POINTS = 50000.0, 150000.0, 21


def sweep_once(tab):
    tab.ask("set single 1")
    tab.until("field progress", lambda f: f["value"] == "100")
    tab.until("field single", lambda f: not f["checked"], timeout=20)


class HistoryListInBrowser(unittest.TestCase):

    def test_a_user_picks_hides_and_recolours_recorded_sweeps(self):
        device = dict(args=["--demod-rate", "2000"], enable=1, resonance=(F0, 10, 0.5), osc_freq=(START,),
                      tc=0.0005)
        with TabServers(self, "sweep.html", device) as tab:
            for field, value in (("xmapping", 0), ("start", START), ("stop", STOP), ("samplecount", POINTS),
                                 ("averaging", 2)):
                tab.ask("set %s %s" % (field, value))
            sweep_once(tab)
            sweep_once(tab)
            rows = tab.until("history", lambda r: len(r) == 2)
            self.assertEqual([row["picked"] for row in rows], [False, False])
            self.assertEqual([row["shown"] for row in rows], [True, True])
            newest, older = rows[0]["name"], rows[1]["name"]
            self.assertTrue(newest.startswith("001 ") and older.startswith("000 "), rows)
            traces = tab.until("waves 0", lambda w: len(w) == 2)
            self.assertIn("rgb(127, 127, 127)", traces, "the older sweep is drawn in its row's grey")

            # Pick the older sweep: it alone is picked; Ctrl takes it away
            # again, or adds another.
            def picked():
                return [row["picked"] for row in tab.ask("history")]
            tab.ask("pick 1")
            self.assertEqual(picked(), [False, True])
            tab.ask("pick 1 add")
            self.assertEqual(picked(), [False, False])
            tab.ask("pick 0")
            tab.ask("pick 1 add")
            self.assertEqual(picked(), [True, True])
            tab.ask("pick 1")
            self.assertEqual(picked(), [False, True])

            # The picked sweep becomes the reference; dividing by it leaves
            # no resonance: the axis reads "Norm Amplitude", every value 1
            # give or take a few parts in 10^9 (an offset label "+1.000…").
            def divided(shown):
                texts = [t["text"] for t in shown["texts"]]
                return any(t.startswith("Norm Amplitude") for t in texts) and \
                    any(re.match(r"^\+1\.0+$", t) for t in texts)
            before = tab.ask("plot 0")
            self.assertFalse(divided(before))
            self.assertTrue(any(v < 0.5 for v, _ in axis_labels(before, horizontal=False)), before["texts"])
            tab.ask("press Use the picked sweep")
            tab.until("field refname", lambda f: f["value"] == older)
            tab.ask("set enableref 1")
            tab.until("plot 0", divided)
            tab.ask("set enableref 0")
            tab.until("plot 0", lambda p: not divided(p) and any(v < 0.5 for v, _ in axis_labels(p, horizontal=False)))

            # Hide the newest sweep: one trace fewer; show it again.
            tab.ask("showhide 0")
            self.assertEqual([row["shown"] for row in tab.until("history", lambda r: not r[0]["shown"])],
                             [False, True])
            tab.until("waves 0", lambda w: len(w) == 1)
            tab.ask("showhide 0")
            tab.until("history", lambda r: r[0]["shown"] and r[1]["shown"])
            tab.until("waves 0", lambda w: len(w) == 2)

            # A colour for the older sweep: its trace is drawn in it, and
            # its row keeps it.
            tab.ask("colour 1 #ff0000")
            tab.until("waves 0", lambda w: "rgb(255, 0, 0)" in w)
            self.assertEqual(tab.until("history", lambda r: r[1]["colour"] == "#ff0000")[0]["colour"], "#7f7f7f")

            # A name typed into the row stays the row's name.
            tab.ask("rename 1 baseline")
            self.assertEqual([row["name"] for row in tab.until("history", lambda r: r[1]["name"] == "baseline")],
                             [newest, "baseline"])


if __name__ == "__main__":
    main()
