"""The shipped page as a newcomer meets it, against the real servers and by
clicks and keys only: the session dialog is a modal dialog that closes after
a start with the default settings and after one with saved UI settings; the
default layout is a Lock-in view above a plotter of demodulator 1's R that
draws live data; every view opens from a row's "+" menu with its named tab
(the last one by keyboard) and closes again, and all of that leaves the
device's settings as they were; opening any view writes nothing to the
device; a recording started and stopped from the
toolbar is a CSV file that reads back, its controls on one line at 1280 px,
and the nodes ticked in the toolbar's node tree (each box named by its
node's readable path) are what a MAT and a CSV recording hold; closing a
scope view that runs stops the scope. A data server that stops answering
is told in the dialog as a sentence with its code as the detail, and the
cursors' read-outs keep clear of each other and of the legend. The lock-in view shows each
demodulator's time constant once, and the signal trees of the plotter and
the numerical view name every unit's sample and offer their filters. No script error, no failed request
and no text holding markup or JSON on the way. The help has a section for the
dialog, the toolbar and each view. Screenshots of each step stay
in the evidence folder."""

import csv
import glob
import os
import shutil
import signal
import subprocess
import tempfile
import time
import unittest
from xml.etree import ElementTree

from browser_common import (LineDriver, ShippedServers, device_frequency, device_interface, one_tab_layout,
                            save_layout, settings_tree)
from web_common import main, wait_until


VIEWS = {
    "lockin.html": "Lock-in", "glockin.html": "Graphical lock-in", "plotter.html": "Plotter",
    "numerical.html": "Numerical", "scope.html": "Scope", "sweep.html": "Sweeper", "zoomfft.html": "Spectrum",
    "trigger.html": "Software trigger", "aux.html": "Aux outputs", "aucart.html": "Cartesian AU 1",
    "aupolar.html": "Polar AU 1", "box.html": "Boxcar 1", "mod.html": "Modulation 1", "pid.html": "PID 1",
    "pll.html": "PLL 1", "outpwa.html": "Output PWA 1", "config.html": "Configuration",
}
# A view's settings groups (their headings), which its help names.
PANEL_GROUPS = {"scope.html": ["Horizontal", "Trigger", "Channels", "Spectrum", "Display"],
                "sweep.html": ["Sweep", "Filter", "Signals", "Display", "Save", "History"],
                "box.html": ["Display", "Gate"], "lockin.html": ["Oscillators", "Demodulator 1"],
                "pid.html": ["Controller", "Advisor"]}
# Views that draw live data without being run.
LIVE = ("plotter.html", "numerical.html")


class ShellCheck(unittest.TestCase):

    @classmethod
    def setUpClass(cls):
        # As tools/run has it: a resonance with some noise, so that the live
        # views have something that moves to draw.
        cls.kit = ShippedServers(device={"resonance": (100e3, 10, 0.1), "noise": 1e-5, "osc_freq": (100e3,)})
        cls.kit.__enter__()
        cls.addClassCleanup(cls.kit.__exit__, None, None, None)
        device_frequency(cls.kit.server)

    def driver(self):
        driver = LineDriver(dict(self.kit.env, VQ_SHELL_LIVE=",".join(LIVE)), self.kit.node_modules,
                            "check_shell.js", [self.kit.base(), os.path.join(self.kit.evidence, "shell")])
        log = self.kit.web.log_text
        started = log().count("Creating new session")
        ended = log().count("Page unload detected")

        def close():
            driver.close()
            # Every page it opened ended its session as a closed page does:
            # sessions left to their time-out fill the address's share of
            # the one web server all cases use, and a later case's page is
            # refused ("No room for a new session", http 503).
            self.assertTrue(wait_until(lambda: log().count("Page unload detected") - ended
                                       >= log().count("Creating new session") - started, timeout=30),
                            log()[-3000:])
        self.addCleanup(close)
        return driver

    def assertCleanPage(self, answer):
        self.assertEqual(answer["errors"], [])
        self.assertEqual(answer["rawTexts"], [])

    def assertNoneCover(self, boxes, where=""):
        for i, a in enumerate(boxes):
            for b in boxes[i + 1:]:
                self.assertFalse(_cover(a, b), "%s%r and %r cover each other" % (where, a, b))

    def test_default_start_then_every_view_leaves_the_device_as_it_was(self):
        # Output ranges off the first entry of the Lock-in view's list, so
        # that a write of that entry shows.
        # Demodulator 1 streams, for the live views to draw.
        with self.kit.server.session() as s:
            for output in (0, 1):
                s.set_double("/dev0/sigouts/%d/range" % output, 1.0, sync=True)
            s.set_int("/dev0/demods/0/enable", 1, sync=True)
            # A scope showing a channel, as a device has it (the simulated
            # one starts with none, which the scope view corrects to the
            # first).
            s.set_int("/dev0/scopes/0/channel", 1, sync=True)
            s.set_double("/dev0/demods/0/rate", 200.0, sync=True)
        before = settings_tree(self.kit.server)
        self.assertTrue(before)
        driver = self.driver()
        started = driver.ask("start default")
        self.assertTrue(started["modal"])
        self.assertIn("enable a device", started["instructions"].lower())
        self.assertFalse(started["dialogOpen"])
        self.assertEqual(started["heading"], "Lock-in DEV0")
        self.assertEqual(started["tabs"], ["Lock-in", "Plotter"])
        # The start's steps (a tab a poll, its layout applied with the
        # settings) each went out as soon as the last one was applied, and
        # the page polls at its display pace again once the start is over.
        self.assertGreaterEqual(started["startPolls"], len(started["tabs"]), started)
        self.assertEqual(started["startPollsAfter"], 0, started)
        self.assertEqual(started["title"], "DEV0 \u2013 Lock-in \u2013 Lock-in Web Interface")
        # The footer shows the device's clock as a time.
        self.assertRegex(started["deviceTime"], r"^(\d+ d )?\d\d:\d\d:\d\d$")
        # The page's scripts reach each other through their one global.
        self.assertEqual(started["globals"], ["vq"])
        self.assertCleanPage(started)

        shown = driver.ask("views")
        self.assertEqual({v["file"]: v["name"] for v in shown["views"]}, VIEWS)
        for view in shown["views"]:
            with self.subTest(view["file"]):
                self.assertIn(view["name"], view["title"])
                if view["file"] in LIVE:
                    self.assertTrue(view["changed"], "the view drew nothing new")
        # The title follows the second row's view too, opened there by "+"
        # and then shown by the arrow key.
        self.assertEqual([view["name"] for view in shown["otherRow"]], ["Numerical", "Plotter"])
        for view in shown["otherRow"]:
            self.assertIn(view["name"], view["title"])
        # A click on a tab gives it the keyboard: the arrow key moves in the
        # row clicked, not in the one the keyboard was in before.
        self.assertEqual(shown["clicked"], {"selected": "Plotter",
                                            "focused": {"role": "tab", "name": "Plotter", "row": 1}}, shown["clicked"])
        # Delete leaves the keyboard at the tab the row shows then.
        self.assertEqual(shown["deleted"], {"role": "tab", "name": "Plotter", "row": 1}, shown["deleted"])
        views = {view["file"]: view for view in shown["views"]}
        # One row per quantity: with the filter shown as a time constant each
        # demodulator shows its time constant once.
        lockin = views["lockin.html"]["groups"]
        for heading in ("Demodulator 1", "Demodulator 2"):
            with self.subTest(heading):
                self.assertEqual(lockin[heading].count("Time constant"), 1, lockin[heading])
        # The signal trees name each unit's sample as the unit it belongs to,
        # every box by its readable path and alone, and offer their filters.
        for file in ("plotter.html", "numerical.html"):
            with self.subTest(file):
                boxes = views[file]["boxes"]
                self.assertEqual(len(set(boxes)), len(boxes), boxes)
                self.assertFalse([b for b in boxes if b.split(" / ")[-1].lower() == "sample"], boxes)
                for name in ("dev0 / Demodulators / Demod 1 / Demod 1 Sample / R",
                             "dev0 / Aux inputs / Aux input 1 / Aux input 1 Sample / Aux In 1",
                             "dev0 / Aux inputs / Aux input 1 / Aux input 1 Sample / Aux In 2",
                             "dev0 / Boxcars / Boxcar 1 / Boxcar 1 Sample",
                             "dev0 / Arithmetic units (cartesian) / Cartesian AU 1 / Cartesian AU 1 Sample",
                             "dev0 / Arithmetic units (polar) / Polar AU 2 / Polar AU 2 Sample"):
                    self.assertIn(name, boxes)
                self.assertEqual(views[file]["filterShown"], "All signals")
                self.assertEqual(views[file]["filters"], ["All signals", "Demodulators", "Aux inputs", "Boxcars",
                                                          "Arithmetic units", "(custom)"])
        self.assertCleanPage(shown)

        after = settings_tree(self.kit.server)
        changed = {path: (before.get(path), after.get(path)) for path in set(before) | set(after)
                   if before.get(path) != after.get(path)}
        self.assertEqual(changed, {}, "opening and closing the views changed the device")

    def test_opening_a_view_writes_nothing_to_the_device(self):
        # The device as it powers on, but for a scope showing a channel (the
        # simulated one starts with none).
        with self.kit.server.session() as s:
            s.set_int("/dev0/scopes/0/channel", 1, sync=True)
        driver = self.driver()
        driver.ask("start default")
        for file in VIEWS:
            with self.subTest(file):
                before = settings_tree(self.kit.server)
                opened = driver.ask("open " + file)
                self.assertIn(VIEWS[file].split(" ")[0], " ".join(opened["tabs"]))
                after = settings_tree(self.kit.server)
                changed = {path: (before.get(path), after.get(path)) for path in set(before) | set(after)
                           if before.get(path) != after.get(path)}
                self.assertEqual(changed, {}, "opening the view changed the device")
                self.assertCleanPage(driver.ask("closeview"))

    def test_a_start_with_saved_ui_settings_closes_the_dialog(self):
        save_layout(self, self.kit.web, self.kit.env["HOME"], device_interface(self.kit.server),
                    one_tab_layout("numerical.html"), "numbers")
        driver = self.driver()
        started = driver.ask("start ui")
        self.assertFalse(started["dialogOpen"])
        self.assertEqual(started["heading"], "Lock-in DEV0")
        self.assertIn("Numerical", started["tabs"])
        self.assertCleanPage(started)

    def test_the_help_has_the_dialog_and_every_view(self):
        for section in ["deviceAndSettingsDialog", "toolbar"] + ["view_" + f[:-len(".html")] for f in VIEWS]:
            with self.subTest(section):
                reply = self.kit.web.get("/help?section=" + section)
                self.assertEqual(reply.status, 200)
                text = reply.body.decode()
                self.assertNotIn("No help found", text)
                self.assertIn('<section id="%s">' % section, text)
        # The browser's own request for the site's icon.
        self.assertEqual(self.kit.web.get("/favicon.ico").status, 200)

    def test_the_help_reads_in_the_order_of_the_menu_and_explains_each_view(self):
        driver = self.driver()
        driver.ask("start default")
        whole = driver.ask("help")
        menu = whole["menu"]
        self.assertEqual(len(menu), len(VIEWS))
        views = [i[len("view_"):] + ".html" for i in whole["ids"] if i.startswith("view_")]
        self.assertEqual(views, menu, "the views' sections come in the order of the \"+\" menu")
        self.assertEqual(whole["ids"][0], "overview")
        # A key guessed from a view's name leads to its section.
        guessed = driver.ask("help ?section=view_sweeper")
        self.assertIn("No help found", guessed["text"])
        self.assertIn("help?section=view_sweep", guessed["links"])
        for file in ("scope.html", "sweep.html", "plotter.html", "box.html", "lockin.html", "pid.html"):
            with self.subTest(file):
                shown = driver.ask("helplink " + file)
                # The panel's link opens its view's section only.
                self.assertEqual(shown["ids"], ["view_" + file[:-len(".html")]], shown["ids"])
                self.assertIn("Help on the", shown["name"])
                text = shown["text"]
                if file in ("scope.html", "box.html"):
                    for word in ("Run", "Single"):
                        self.assertIn(word, text)
                if file in ("scope.html", "sweep.html", "plotter.html", "box.html"):
                    for tool in ("Zoom in", "Scale to the data", "Cursors", "Save the figure", "Save the data",
                                 "pans"):
                        self.assertIn(tool, text)
                if file == "scope.html":
                    self.assertIn("time base", text)
                for heading in PANEL_GROUPS.get(file, ()):
                    self.assertIn(heading, text)
                self.assertCleanPage(shown)

    def test_closing_a_running_scope_view_stops_the_scope(self):
        def enabled():
            with self.kit.server.session() as s:
                return s.get("/dev0/scopes/0/enable").records[-1][1]
        driver = self.driver()
        driver.ask("start default")
        running = driver.ask("scoperun")
        self.assertIn("Scope", running["tabs"])
        self.assertTrue(running["checked"])
        self.assertTrue(wait_until(lambda: enabled() == 1, timeout=20), "the Run box did not start the scope")
        closed = driver.ask("closeview")
        self.assertNotIn("Scope", closed["tabs"])
        self.assertTrue(wait_until(lambda: enabled() == 0, timeout=20), "the closed view left the scope running")
        self.assertCleanPage(closed)

    def test_a_recording_from_the_toolbar_reads_back(self):
        with self.kit.server.session() as s:
            s.set_int("/dev0/demods/0/enable", 1)
            s.set_double("/dev0/demods/0/rate", 200.0)
        driver = self.driver()
        driver.ask("start default")
        recorded = driver.ask("record /dev0/demods/0/sample")
        self.assertIn("Recording", recorded["indicator"])
        self.assertEqual(recorded["lines"], 1, "the recording's controls wrap at 1280 px")
        self.assertEqual(recorded["indicatorAfter"], "")
        self.assertGreater(recorded["bytes"], 0)
        # A recording of gigabytes shows its count whole, at 1280 px too.
        self.assertGreaterEqual(recorded["bytesRoom"], 10, recorded)
        folder = recorded["folder"]
        self.assertTrue(os.path.isdir(folder), folder)
        # The files are complete once the recording is closed: structure.xml
        # beside its folder then describes it.
        self.assertTrue(wait_until(lambda: _closed(folder), timeout=60), "the recording in %s was never closed" % folder)
        # The toolbar follows the recording to its last save: its folder and
        # every byte of its files.
        on_disk = sum(os.path.getsize(name) for name in glob.glob(os.path.join(folder, "**", "*"), recursive=True)
                      if os.path.isfile(name))
        self.assertTrue(wait_until(lambda: driver.ask("recorded")["bytes"] == on_disk, timeout=30),
                        "the toolbar shows %s, the files hold %d bytes" % (driver.ask("recorded"), on_disk))
        self.assertEqual(driver.ask("recorded")["folder"], folder)
        files = glob.glob(os.path.join(folder, "**", "*.csv"), recursive=True)
        self.assertTrue(files, "no CSV file in " + folder)
        rows = []
        for name in files:
            with open(name, newline="") as f:
                text = f.read()
            dialect = csv.Sniffer().sniff(text[:4000], delimiters=",;\t")
            rows.extend(r for r in csv.reader(text.splitlines(), dialect) if r)
        numbers = [r for r in rows if len(r) > 1 and all(_is_number(c) for c in r if c.strip())]
        self.assertGreater(len(numbers), 10, rows[:5])
        self.assertCleanPage(recorded)

    def test_settings_say_what_became_of_a_save_and_a_load_and_keep_the_name(self):
        driver = self.driver()
        driver.ask("start default")
        missing = driver.ask("settings load,nosuchfile")
        self.assertEqual((missing["kind"], missing["word"]), ("error", "Error:"), missing)
        self.assertIn("'nosuchfile' does not exist", missing["text"])
        self.assertTrue(missing["shown"] and missing["whole"] and missing["closable"], missing)
        self.assertEqual(missing["name"], "nosuchfile")
        closed = driver.ask("closemessage")
        self.assertTrue(closed["hidden"])
        self.assertEqual(closed["text"], "")
        # The closed message stays readable in the command log.
        self.assertIn("Error: The settings file 'nosuchfile' does not exist", closed["log"])
        for operation, said in (("save", "saved as 'run8'"), ("load", "'run8' are loaded")):
            with self.subTest(operation):
                done = driver.ask("settings %s,run8" % operation)
                self.assertEqual((done["kind"], done["word"]), ("notice", "Done:"), done)
                self.assertIn(said, done["text"])
                self.assertTrue(done["shown"] and done["whole"], done)
                self.assertEqual(done["name"], "run8", "the Name field lost the name")
                self.assertCleanPage(done)

    def test_the_output_range_shows_the_range_the_device_holds(self):
        def device_range():
            with self.kit.server.session() as s:
                return s.get("/dev0/sigouts/0/range").records[-1][1]
        driver = self.driver()
        # A range no entry of the list names (0, as a device may hold it) shows
        # as itself; a named one as its entry; neither is written over.
        for held, label in ((0.0, "0 V"), (0.1, "100 mV"), (12.5, "12.5 V"), (1.0, "1 V")):
            with self.subTest(held):
                with self.kit.server.session() as s:
                    s.set_double("/dev0/sigouts/0/range", held, sync=True)
                if held == 0.0:
                    driver.ask("start default")
                shown = driver.ask("outrange " + label.replace(" ", "_"))
                self.assertEqual(shown["shown"], label, shown)
                self.assertEqual(shown["labels"][:4], ["10 mV", "100 mV", "1 V", "10 V"])
                self.assertAlmostEqual(device_range(), held, places=6)
                self.assertCleanPage(shown)

    def test_start_oscillator_scope_and_run_take_a_few_keys(self):
        # A settings file in the dialog's list, whose row's tab stops are named.
        save_layout(self, self.kit.web, self.kit.env["HOME"], device_interface(self.kit.server),
                    one_tab_layout("lockin.html"), "keys")
        driver = self.driver()
        done = driver.ask("keys 150k")
        self.assertIn("keys", [row["name"] for row in done["named"]], done["named"])
        for row in done["named"]:
            self.assertEqual((row["starRole"], row["star"]), ("switch", "Favourite " + row["name"]), row)
            self.assertEqual(row["comment"], "Comment on " + row["name"], row)
        self.assertEqual(done["switches"], len(done["named"]))
        # The keyboard goes on where the work is: the first view's tab after
        # the start, the new view's tab after a pick from the "+" menu.
        self.assertEqual(done["afterStart"]["tab"], "Lock-in", done)
        self.assertEqual(done["afterPick"]["tab"], "Scope", done)
        self.assertTrue(done["run"], done)
        self.assertLessEqual(done["presses"], 25, done)
        with self.kit.server.session() as s:
            self.assertTrue(wait_until(lambda: abs(s.get("/dev0/oscs/0/freq").records[-1][1] - 150e3) < 1e-3,
                                       timeout=20))
            self.assertTrue(wait_until(lambda: s.get("/dev0/scopes/0/enable").records[-1][1] == 1, timeout=20))
        self.assertCleanPage(done)

    def test_rows_fit_their_views_and_the_window(self):
        for size in ("1600x1000", "1280x800", "800x600"):
            with self.subTest(size):
                driver = self.driver()
                shown = driver.ask("layout " + size)
                window = shown["window"]
                lockin, plotter = shown["rows"][:2]
                # A row is as high as its view: no empty band below the
                # Lock-in view, nothing cut inside a row.
                self.assertLessEqual(lockin["body"] - lockin["view"], 12, shown["rows"])
                self.assertFalse(any(row["scrolls"] for row in shown["rows"]), shown["rows"])
                self.assertEqual(shown["cut"], [], "controls cut inside their row")
                self.assertIsNotNone(shown["timeBase"])
                plot = plotter["plot"]
                if size != "800x600":
                    # The default plotter's plot in sight at once, whole.
                    self.assertLessEqual(plot["bottom"], window, shown["rows"])
                    # Its row as high as the plot: the panel beside it, its
                    # signal tree, scrolls within that height.
                    self.assertLessEqual(plotter["body"], plot["height"] + 12, shown["rows"])
                # Every row with a plot fits the window (the Scope's too),
                # its panel scrolling within the row.
                for row in shown["rows"] + shown["withScope"]:
                    if row["plot"] is None:
                        continue
                    self.assertLessEqual(row["body"], window, shown["withScope"])
                    self.assertLessEqual(row["panel"]["height"], row["body"] + 1, row)
                self.assertTrue(plotter["panel"]["scrolls"], plotter)
                # The lower row's "+" menu inside the window, or scrolling.
                menu = shown["menu"]
                self.assertTrue(menu["bottom"] <= menu["window"] + 1 or menu["scrolls"], menu)
                self.assertGreaterEqual(menu["top"], -1, menu)
                self.assertCleanPage(shown)
                driver.close()

    def test_cursor_readouts_never_cover_each_other(self):
        driver = self.driver()
        driver.ask("start default")
        shown = driver.ask("cursors")
        boxes = shown["readouts"]
        self.assertGreaterEqual(len(boxes), 2, shown)
        self.assertNoneCover(boxes)
        self.assertCleanPage(shown)
        # X1 dragged onto Y2's read-out while nothing else redraws Y2: the
        # order of events in which a read-out drawn earlier moves onto one
        # drawn after it.
        moved = driver.ask("cursorsmoved")
        x1, y2 = (next(b for b in moved["before"] if b["text"].startswith(head)) for head in ("X1", "Y2"))
        aimed = dict(x1, left=y2["left"] + 4, right=y2["left"] + 4 + x1["right"] - x1["left"])
        self.assertTrue(_cover(aimed, y2), "the drag's aim is not Y2's read-out: %r" % moved)
        boxes = moved["readouts"]
        self.assertEqual(len(boxes), 4, moved)
        self.assertNoneCover(boxes)
        self.assertCleanPage(moved)

    def test_cursor_readouts_stay_clear_of_the_legend(self):
        # The sweeper's plots as they open beside the plotter, and the
        # plotter's legend dropped onto its Y2 read-out.
        for request in ("legend sweep.html", "legend plotter.html,drag"):
            with self.subTest(request):
                driver = self.driver()
                driver.ask("start default")
                shown = driver.ask(request)
                plots = [p for p in shown["plots"] if p["legend"]]
                self.assertTrue(plots, shown)
                for plot in plots:
                    boxes = plot["readouts"] + [dict(plot["legend"], text="legend")]
                    self.assertGreaterEqual(len(boxes), 3, plot)
                    self.assertNoneCover(boxes, plot["id"] + ": ")
                self.assertCleanPage(shown)
                driver.close()

    def test_the_plotters_y_read_outs_stay_clear_of_its_legend_at_three_widths(self):
        # The read-outs as drawn (their texts, not only their boxes) and the
        # Y cursors' handles against the legend, in the default layout once
        # the plotter drew its data, and with Y1 and Y2 at the plot's top.
        with self.kit.server.session() as s:
            s.set_int("/dev0/demods/0/enable", 1, sync=True)
        for size in ("800x900", "1280x1000", "1920x1080"):
            for where in ("", ",top"):
                with self.subTest(size=size, where=where):
                    driver = self.driver()
                    shown = driver.ask("readouts " + size + where)
                    plots = [p for p in shown["plots"] if p["legend"]]
                    ys = [p for p in plots if any(r["text"].startswith("Y") for r in p["readouts"])]
                    self.assertTrue(ys, shown)
                    for plot in plots:
                        boxes = [dict(r, text=r["text"]) for r in plot["readouts"]]
                        drawn = [dict(r["drawn"], text=r["text"] + " as drawn") for r in plot["readouts"] if r["drawn"]]
                        self.assertEqual(len(plot["handles"]), 2 if ys.count(plot) else len(plot["handles"]), plot)
                        for box in boxes + drawn + plot["handles"]:
                            self.assertFalse(_cover(box, plot["legend"]),
                                             "%s at %s: %r covers the legend %r" % (plot["id"], size, box, plot["legend"]))
                        # A handle lies on no read-out, where it would be hidden.
                        for handle in plot["handles"]:
                            for box in boxes:
                                self.assertFalse(_cover(handle, box), "%s at %s: the handle %r covers %r" % (
                                    plot["id"], size, handle, box))
                        # A read-out's box holds its text.
                        for r in plot["readouts"]:
                            if r["drawn"]:
                                self.assertLessEqual(r["drawn"]["right"], r["right"] + 1, (size, r))
                    self.assertCleanPage(shown)
                    driver.close()

    def test_record_without_nodes_is_refused_beside_record(self):
        with self.kit.server.session() as s:
            s.set_int("/dev0/demods/0/enable", 1)
        driver = self.driver()
        driver.ask("start default")
        # Where the recording's controls keep one line.
        driver.ask("resize 1280x800")
        refused = driver.ask("recordnone")
        self.assertEqual(refused["message"], "Choose the nodes to record first")
        self.assertEqual(refused["after"]["problem"], "Choose the nodes to record first")
        # The reason shows beside Record without wrapping the toolbar anew.
        self.assertEqual(refused["after"]["height"], refused["before"]["height"], refused)
        # Once nodes are chosen it goes.
        picked = driver.ask("picknodes /dev0/demods/0/sample")
        self.assertEqual(picked["nodesField"], "/dev0/demods/0/sample")
        self.assertEqual(picked["problem"], "", picked)
        self.assertEqual(picked["height"], refused["before"]["height"], picked)
        self.assertFalse(refused["checked"], "Record stayed on with nothing to record")
        # The header never says a recording runs that the session refused:
        # not after the click, nor beside the refusal.
        self.assertEqual(refused["indicatorAtRefusal"], "", refused)
        self.assertEqual(refused["indicator"], "")
        self.assertEqual([text for text in refused["indicatorTexts"] if text], [], refused)
        # The empty field does not read as a node path.
        self.assertNotIn("/", refused["placeholder"] or "")
        self.assertCleanPage(refused)

    def test_add_row_leaves_the_keyboard_at_the_new_rows_menu(self):
        driver = self.driver()
        driver.ask("start default")
        added = driver.ask("addrow")
        self.assertEqual(added["after"], added["before"] + 1, added)
        self.assertEqual(added["focused"], {"name": "Add a view", "row": added["before"]}, added)
        self.assertCleanPage(added)

    def test_the_numerical_view_says_what_its_strip_and_mark_show(self):
        driver = self.driver()
        driver.ask("start default")
        notes = driver.ask("note numerical.html")["notes"]
        self.assertTrue(any("strip" in note and "mark is the newest value" in note for note in notes), notes)

    def test_a_stopped_recording_is_written_at_the_stop(self):
        with self.kit.server.session() as s:
            s.set_int("/dev0/demods/0/enable", 1)
            s.set_double("/dev0/demods/0/rate", 200.0)
        driver = self.driver()
        driver.ask("start default")
        # With a buffer of 300 s nothing is written before the stop: only the
        # stop brings the files, and the check waits far less than that.
        stopped = driver.ask("recordstop /dev0/demods/0/sample")
        self.assertEqual(stopped["bytesWhileRecording"], 0)
        folder = stopped["folder"]
        self.assertTrue(wait_until(lambda: _closed(folder), timeout=60), "the recording in %s was never closed" % folder)
        on_disk = _on_disk(folder, "*")[1]
        self.assertGreater(on_disk, 0)
        self.assertTrue(wait_until(lambda: driver.ask("recorded")["bytes"] == on_disk, timeout=30),
                        "the toolbar shows %s, the files hold %d bytes" % (driver.ask("recorded"), on_disk))
        self.assertCleanPage(stopped)

    def test_nodes_ticked_in_the_toolbar_tree_are_what_the_file_holds(self):
        picked = ["/dev0/demods/0/sample", "/dev0/demods/1/sample"]
        with self.kit.server.session() as s:
            for path in picked:
                s.set_int(path.replace("sample", "enable"), 1)
                s.set_double(path.replace("sample", "rate"), 200.0)
        for kind in ("MAT", "CSV"):
            with self.subTest(kind):
                driver = self.driver()
                driver.ask("start default")
                recorded = driver.ask("recordtree " + ",".join([kind] + picked))
                # The tree offers the session's device's streamed samples.
                self.assertLessEqual(set(picked), set(recorded["offered"]))
                self.assertTrue(all(k.startswith("/dev0/") and k.endswith("/sample") for k in recorded["offered"]),
                                recorded["offered"])
                # Each box is named by its node's readable path.
                self.assertEqual(recorded["names"], ["dev0 / Demodulators / Demod 1 / Demod 1 Sample",
                                                     "dev0 / Demodulators / Demod 2 / Demod 2 Sample"])
                self.assertEqual(sorted(recorded["nodesField"].split(",")), picked)
                self.assertTrue(recorded["pickerHidden"])
                self.assertIn("Recording", recorded["indicator"])
                self.assertEqual(recorded["indicatorAfter"], "")
                folder = recorded["folder"]
                counts = _read_back(self, kind, folder, driver)
                self.assertEqual(sorted(counts), picked, counts)
                for path in picked:
                    self.assertGreater(counts[path], 10, counts)
                self.assertCleanPage(recorded)
                driver.close()


class StalledServerCheck(unittest.TestCase):
    """A kit of its own: the case stops its data server for a while."""

    @classmethod
    def setUpClass(cls):
        cls.kit = ShippedServers()
        cls.kit.__enter__()
        cls.addClassCleanup(cls.kit.__exit__, None, None, None)
        device_frequency(cls.kit.server)

    def test_no_refusal_of_the_time_without_the_device_stays_once_connected_again(self):
        # Entries typed while the device is away (its simulator stopped until
        # the data server drops it) and while the data server stalls are
        # refused; once the page says Connected again nothing of that time
        # is said beside the fields, nor the device's absence in the banner.
        with self.kit.server.session() as s:
            s.set_int("/dev0/demods/0/enable", 1, sync=True)
        driver = LineDriver(self.kit.env, self.kit.node_modules, "check_shell.js",
                            [self.kit.base(), os.path.join(self.kit.evidence, "shell")])
        self.addCleanup(driver.close)
        driver.ask("start default")
        for stopped, why in ((self.kit.device.proc.pid, "the device is away"),
                             (self.kit.server.proc.pid, "the data server did not answer in time")):
            with self.subTest(why):
                os.kill(stopped, signal.SIGSTOP)
                try:
                    self.assertTrue(wait_until(lambda: driver.ask("says")["connection"] != "Connected", timeout=30))
                    if stopped == self.kit.device.proc.pid:
                        # The data server has dropped the device.
                        self.assertTrue(wait_until(lambda: "is not connected" in driver.ask("says")["banner"],
                                                   timeout=60))
                    said = []
                    for label, typed in (("Time_constant", "2m"), ("Oscillator_1_frequency", "90k")):
                        said.append(driver.ask("entry lockin.html|%s|%s" % (label, typed))["message"])
                    self.assertTrue(all(m.endswith(" not set: " + why + (
                        "; set the value again once it is back." if stopped == self.kit.device.proc.pid
                        else "; try again.")) for m in said), said)
                finally:
                    os.kill(stopped, signal.SIGCONT)
                self.assertTrue(wait_until(lambda: driver.ask("says")["connection"] == "Connected", timeout=90))
                # A few replies on: what was said of the time before stays gone.
                time.sleep(3)
                after = driver.ask("says")
                self.assertEqual(after["connection"], "Connected", after)
                self.assertEqual(after["fields"], [], after)
                self.assertNotIn("is not connected", after["banner"], after)
                self.assertEqual(after["errors"], [], after)

    def test_a_data_server_that_does_not_answer_is_told_in_the_dialog(self):
        driver = LineDriver(self.kit.env, self.kit.node_modules, "check_shell.js",
                            [self.kit.base(), os.path.join(self.kit.evidence, "shell")])
        self.addCleanup(driver.close)
        listed = driver.ask("dialog")
        self.assertEqual(listed["alert"], "", listed)
        pid = self.kit.server.proc.pid
        os.kill(pid, signal.SIGSTOP)
        self.addCleanup(os.kill, pid, signal.SIGCONT)
        try:
            stalled = driver.ask("dialogproblem shown")
        finally:
            os.kill(pid, signal.SIGCONT)
        # A sentence naming what failed and why; the client core's code and
        # text only as its detail.
        self.assertEqual(stalled["problem"],
                         "The device list could not be refreshed: the data server did not answer within 5 s.", stalled)
        self.assertTrue(stalled["detail"].startswith("Status 32781: Command timed out"), stalled)
        self.assertTrue(stalled["alert"].startswith("Error:"), stalled)
        self.assertNotIn("VQAPIException", stalled["dialogText"])
        # A server that did not answer says nothing of its devices: the list
        # stays.
        self.assertEqual(stalled["rows"], listed["rows"])
        answered = driver.ask("dialogproblem gone")
        self.assertEqual(answered["alert"], "", answered)
        self.assertTrue(any("dev0" in row.lower() for row in answered["rows"]), answered)
        self.assertEqual(answered["errors"], [])


# Octave's count of the timestamps each demodulator's sample holds in the
# MAT files named on its command line, chunked (a cell) or not.
OCTAVE_COUNT = r"""1;
function n = stamps(s)
  n = 0;
  if iscell(s)
    for i = 1:numel(s) n = n + stamps(s{i}); end
  elseif isstruct(s) && isfield(s, 'timestamp')
    for i = 1:numel(s) n = n + numel(s(i).timestamp); end
  end
end
counts = zeros(1, 2);
names = argv();
for f = 1:numel(names)
  m = load(names{f});
  if ~isfield(m, 'dev0') || ~isfield(m.dev0, 'demods') continue; end
  d = m.dev0.demods;
  for k = 1:min(2, numel(d))
    if iscell(d) unit = d{k}; else unit = d(k); end
    if isstruct(unit) && isfield(unit, 'sample') counts(k) = counts(k) + stamps(unit.sample); end
  end
end
printf('%d %d\n', counts);
"""


def _on_disk(folder, pattern):
    """The files below `folder` matching `pattern` and their bytes."""
    names = [n for n in glob.glob(os.path.join(folder, "**", pattern), recursive=True) if os.path.isfile(n)]
    return names, sum(os.path.getsize(n) for n in names)


def _read_back(test, kind, folder, driver):
    """The records per node path of the recording in `folder`, read by an
    independent reader (Octave for MAT, Python's csv for CSV) once the files
    are complete: as many bytes on disk as the toolbar counts."""
    test.assertTrue(os.path.isdir(folder), folder)
    pattern = "*.mat" if kind == "MAT" else "*"
    if kind == "CSV":
        test.assertTrue(wait_until(lambda: _closed(folder), timeout=60), "the recording in %s was never closed" % folder)
    test.assertTrue(wait_until(lambda: driver.ask("recorded")["bytes"] == _on_disk(folder, pattern)[1], timeout=30),
                    "the toolbar shows %s, the files hold %d bytes" % (driver.ask("recorded"), _on_disk(folder, pattern)[1]))
    names = _on_disk(folder, pattern)[0]
    test.assertTrue(names, "nothing recorded in " + folder)
    if kind == "MAT":
        test.assertTrue(shutil.which("octave-cli"), "Octave reads the recording")
        with tempfile.NamedTemporaryFile("w", suffix=".m", delete=False) as script:
            script.write(OCTAVE_COUNT)
        test.addCleanup(os.remove, script.name)
        run = subprocess.run(["octave-cli", "--no-gui", "--quiet", script.name] + sorted(names), capture_output=True,
                             text=True, timeout=120)
        test.assertEqual(run.returncode, 0, run.stderr)
        first, second = (int(n) for n in run.stdout.split()[-2:])
        return {path: n for path, n in (("/dev0/demods/0/sample", first), ("/dev0/demods/1/sample", second)) if n}
    root = ElementTree.parse(os.path.join(os.path.dirname(folder), "structure.xml")).getroot()
    counts = {}
    for node in root.find(os.path.basename(folder)).iter("node"):
        rows = 0
        for name in node.findtext("files").split():
            with open(os.path.join(folder, name), newline="") as f:
                text = f.read()
            dialect = csv.Sniffer().sniff(text[:4000], delimiters=",;\t")
            rows += sum(1 for r in csv.reader(text.splitlines(), dialect)
                        if len(r) > 1 and all(_is_number(c) for c in r if c.strip()))
        counts[node.get("key")] = rows
    return counts


def _closed(folder):
    """Whether structure.xml beside `folder` describes a node recorded in it."""
    try:
        root = ElementTree.parse(os.path.join(os.path.dirname(folder), "structure.xml")).getroot()
    except (OSError, ElementTree.ParseError):  # not written yet
        return False
    recording = root.find(os.path.basename(folder))
    return recording is not None and recording.find(".//node") is not None


def _cover(a, b):
    """Whether boxes `a` and `b` overlap by more than a pixel each way."""
    return (a["left"] < b["right"] - 1 and b["left"] < a["right"] - 1 and
            a["top"] < b["bottom"] - 1 and b["top"] < a["bottom"] - 1)


def _is_number(text):
    try:
        float(text)
        return True
    except ValueError:
        return False


if __name__ == "__main__":
    main()
