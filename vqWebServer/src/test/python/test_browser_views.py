"""The views of the shipped pages as a user reads and works them, in
Chromium against the shipped program (the real vqWebServer, a data server on
a loopback device address, the simulated device). A saved layout holds the
views as the tabs of one row (the seventeen views in two halves, each a
test with servers of its own). At 1600x1000 and at 1280x800 each view shows
its control panel beside its plot, inside the window, its rows not
overlapping; at 800x600 the panel goes below the plot, and at every size
nothing is cut off at the window's right edge; its settings with a small set of values are select lists or
switches and no label lists codes; every number it shows has at most the
ten digits a quantity holds; read-only values are no tab stops; axe-core
finds nothing serious or critical on the whole page (header, toolbar,
footer, the view) nor on the session dialog, the node tree, the "+" menu
and the command log, in either theme; legend labels contrast with what lies
behind them; cursors lie inside their plots, dense traces are lines over a
light band, and a view's row grows to its content up to the window's height;
no tick label is cut by its plot's edge or faded at its ends, and a power
of ten reads as one;
the aux view shows what the aux inputs read, the PID and PLL terms their
units. The dark theme changes the page's and the plot's background.
Every view is kept as a screenshot in both themes (browser-evidence/views)."""

import contextlib
import os
import re
import shutil
import tempfile
import unittest
import urllib.parse

from browser_common import LineDriver, live_requirements, save_layout, start_live
from web_common import main, own_log_env, program
import vqsimdevice  # noqa: E402  (on the path browser_common gives)

# The views, their page files and the settings of each that take one of a
# few values (by id after the tab's id).
VIEWS = [
    ("lockin", "lockin.html", ["tcbwselect", "demod0order", "demod0enable", "demod1order", "demod1enable",
                               "sigout0on", "sigout0imp50", "sigout0en0"]),
    ("scope", "scope.html", ["scopemode", "time", "lengthmode", "window", "avgfilter", "power", "normalize",
                             "display0", "persistence"]),
    ("sweep", "sweep.html", ["xmapping", "dualplot", "save"]),
    ("plotter", "plotter.html", ["preset", "channelselect"]),
    ("zoomfft", "zoomfft.html", ["bit", "mode", "avgfilter", "normalize", "power", "absolute", "demodulator"]),
    ("numerical", "numerical.html", ["selxscaling", "selxmapping", "zoomtolimits", "preset"]),
    ("trigger", "trigger.html", ["source", "type", "edge", "bwenable", "retrigger", "save"]),
    ("glockin", "glockin.html", ["mode", "order", "enable"]),
    ("aux", "aux.html", ["auxout0signal", "auxout0prezero", "auxout1signal"]),
    ("pid", "pid.html", ["shownsignal", "tc", "advancedmode"]),
    ("pll", "pll.html", ["autocoeff", "enable", "mode"]),
    ("box", "box.html", ["transformation", "signal"]),
    ("mod", "mod.html", ["mode", "tcbw", "carrierosc", "carrierorder", "sideband0mode", "sideband1mode", "sideband1osc"]),
    ("aucart", "aucart.html", ["mode", "aucartchannel0", "aucartchannel1"]),
    ("aupolar", "aupolar.html", ["mode", "aupolarchannel0", "aupolarchannel1"]),
    ("outpwa", "outpwa.html", ["signal", "transformation", "oscselect"]),
    ("config", "config.html", ["settingsdevice", "settingsui"]),
]
# The two halves of the views, each a test of its own with its own servers
# and layout (all seventeen in one would run too long on a loaded machine).
HALVES = {"first": VIEWS[:7], "second": VIEWS[7:]}
# What the simulated aux inputs hold, and how the aux view shows them: with
# the prefix that leaves one to three digits before the point, to the
# converter's step.
AUX_INPUTS = ["--aux0", "const:1.5", "--aux1", "const:-0.25"]
AUX_SHOWN = {"auxin0value": "1.500 V", "auxin1value": "-249.939 mV"}
# The least height a panel under its plot keeps in a narrow window (the
# row is taller than the window then), its border aside.
LEAST_PANEL_ROOM = 120
# The controller terms that carry a unit, by view.
TERMS = {"pid": ["p", "i", "d", "ap", "ai", "ad", "adlimit"], "pll": ["p", "i", "d", "ap", "ai", "ad"]}
# A unit in brackets, as "(V/V)".
BRACKETED = re.compile(r"^\(.*\)$")
# Fields that show a unit as their value, by view.
UNIT_VALUES = {"pid": ["setunit", "outputunit"]}
# Views whose history list the check reads, with the points of the sweep
# that fills it (the trigger's comes from check_signal_choices' recording).
HISTORY = {"sweep": "5", "trigger": None}
# Views whose module runs in steps, with its progress beside Run and Single.
PROGRESS = {"sweep", "zoomfft", "trigger"}
# Fields a view shows only at one choice of another, hidden at open: the
# numerical view's start and stop act on tiles of a manual range only, the
# scope's frequency resolution is the spectrum's (and follows the time base
# only in that mode).
HIDDEN_AT_OPEN = {"numerical": ["numstart", "numstop"], "scope": ["resolution"]}
# Views whose figure draws a plot beside the panel (the lock-in settings and
# the signal-path diagram have none).
PLOTTING = {"scope", "sweep", "plotter", "zoomfft", "numerical", "trigger", "box", "outpwa"}
# The views that pick signals and nodes, and their choice lists by id after
# the tab's id: none of their fields shows a node path, each list is of
# names.
SIGNAL_CHOICES = {"scope": ["signaltoadd"], "plotter": ["signaltoadd"], "sweep": ["signaltoadd", "gridnode"],
                  "trigger": ["signaltoadd", "triggerpath"], "zoomfft": []}
NODE_PATH = re.compile(r"(^|[\s,(])/?(dev\d+|module|local)/|\b[a-z]+/\d+/[a-z]|_channel_")
# The numerical view draws tiles, each as wide as its grid gives it.
TILED = {"numerical"}
SIDE_BY_SIDE = ["1600x1000", "1280x800"]
# Narrow: the panel goes below the plot.
NARROW = "800x600"


def layout(views):
    return ('<settings format="4"><uiSettings><columns><column><rows>'
            '<row><row_height>600</row_height><tabs>%s</tabs></row>'
            '</rows></column></columns></uiSettings></settings>'
            % "".join('<tab html-name="%s"><pages><page/></pages></tab>' % page for _, page, _ in views))
# A label that lists codes, as "Mode (0 time, 1 spectrum)".
CODE_LIST = re.compile(r"\(\s*-?\d+\s+[A-Za-z]")
NUMBER = re.compile(r"[-+]?(?:\d+\.?\d*|\.\d+)(?:[eE][-+]?\d+)?")
# Units a field shows its value with, scaled to a prefix: the number with
# its quantity's decimals, grouped by three, a blank, the prefix that leaves
# one to three digits before the point and the unit
# ("100.000 000 kHz", "10.000 ms"); a phase takes no prefix ("12.500 deg").
PREFIXED = {"Hz": 6, "s": 3, "V": 3, "Sa/s": 3, "deg": 3}
# Fields whose unit another element gives, shown with it, by view: the
# output amplitudes in the unit the amplitude unit select shows (volts at
# open), the trigger level and hysteresis in the unit of the signal the
# trigger takes (R at open), which the server names.
CHOSEN_UNITS = {"lockin": {"sigout0amp0": "V", "sigout0amp1": "V", "sigout1amp0": "V", "sigout1amp1": "V"},
                "trigger": {"level": "V", "hysteresis": "V"}}


def with_unit(unit):
    decimals = r"\d{3}(?:\u2009\d{3})*" if PREFIXED[unit] > 3 else r"\d{%d}" % PREFIXED[unit]
    return re.compile(r"^-?\d{1,3}\.%s [GMkmµnpfa]?%s$" % (decimals, re.escape(unit)))


def significant_digits(token):
    """The digits a number shows past its leading zeros; a zero shows its
    decimals ("0.000000000000" shows twelve)."""
    mantissa = re.split(r"[eE]", token.lstrip("+-"))[0]
    digits = mantissa.replace(".", "").lstrip("0")
    return len(digits) if digits else len(mantissa.partition(".")[2])


def rgba(text):
    """An rgb()/rgba() colour as (r, g, b, a); None for none/transparent."""
    if not text or text in ("none", "transparent"):
        return None
    values = [float(v) for v in re.findall(r"[\d.]+", text)]
    if len(values) < 3:
        return None
    alpha = values[3] if len(values) > 3 else 1.0
    return (values[0], values[1], values[2], alpha) if alpha > 0 else None


def over(top, opacity, bottom):
    """`top` (with its fill opacity) painted over the opaque `bottom`."""
    if top is None:
        return bottom
    a = top[3] * opacity
    return tuple(top[i] * a + bottom[i] * (1 - a) for i in range(3)) + (1.0,)


def hex_rgb(text):
    """(r, g, b) of "#RRGGBB"."""
    return tuple(int(text[i:i + 2], 16) for i in (1, 3, 5))


def luminance(colour):
    def channel(c):
        c /= 255.0
        return c / 12.92 if c <= 0.03928 else ((c + 0.055) / 1.055) ** 2.4
    r, g, b = (channel(c) for c in colour[:3])
    return 0.2126 * r + 0.7152 * g + 0.0722 * b


def contrast(a, b):
    la, lb = sorted((luminance(a), luminance(b)), reverse=True)
    return (la + 0.05) / (lb + 0.05)


def legend_contrast(row):
    """The contrast of a legend label's text with what lies behind it."""
    behind = rgba(row["plotBg"]) or (255, 255, 255, 1)
    behind = over(rgba(row["legendBg"]), float(row["legendOpacity"] or 1), behind)
    behind = over(rgba(row["labelBg"]), float(row["labelOpacity"] or 1), behind)
    return contrast(rgba(row["text"]), behind)


def dimmed_contrast(field):
    """The contrast of a disabled or read-only field's text with what lies
    behind it."""
    layers = [rgba(b) for b in field["behind"]]
    behind = layers[0] if layers and layers[0] else (255, 255, 255, 1)
    for layer in layers[1:]:
        behind = over(layer, 1, behind)
    return contrast(over(rgba(field["colour"]), float(field["opacity"]), behind), behind)


def overlap(a, b):
    return min(a["right"], b["right"]) - max(a["left"], b["left"]) > 1 and \
        min(a["bottom"], b["bottom"]) - max(a["top"], b["top"]) > 1


class ViewsInBrowser(unittest.TestCase):

    def check_view(self, name, enums, shown):
        where = "%s at %dx%d (%s)" % (name, shown["window"]["width"], shown["window"]["height"], shown["theme"])
        width, height = shown["window"]["width"], shown["window"]["height"]
        panel = shown["panel"]
        narrow = "%dx%d" % (width, height) == NARROW
        self.assertGreater(panel["width"], 250, where)
        self.assertGreaterEqual(panel["left"], 0, where)
        self.assertLessEqual(panel["right"], width + 0.5, where)
        # Nothing is cut off at the right: neither the page nor the view's
        # row scrolls across, nothing shown reaches past the window.
        self.assertEqual(shown["cut"], [], where)
        page_width, window_width = shown["scroll"]["page"]
        self.assertLessEqual(page_width, window_width, where + ": the page scrolls across")
        row_width, row_client = shown["scroll"]["across"]
        self.assertLessEqual(row_width, row_client + 1, where + ": the row scrolls across %r" % shown["scroll"]["past"])
        if not narrow:
            self.assertLess(panel["top"], height, where)
            # A stacking context of its own: a plot that changes with every
            # update beside it then leaves the panel's paint as it was
            # instead of having it walked again (probed where the panel is
            # in sight).
            self.assertTrue(shown["panelStacked"], where + ": the panel paints with the page around it")
        if name in PLOTTING:
            plot = shown["plot"]
            self.assertIsNotNone(plot, where + ": no plot drawn")
            self.assertGreaterEqual(plot["left"], 0, where)
            self.assertGreaterEqual(plot["top"], 0, where)
            self.assertLessEqual(plot["right"], width + 0.5, where + " %r" % plot)
            self.assertFalse(overlap(plot, panel), where + ": plot and panel overlap %r %r" % (plot, panel))
            if narrow:
                # Below the plot, the plot in sight and as wide as the row
                # the panel spans, not narrowed for a panel beside it; the
                # page scrolls down to the panel.
                self.assertGreaterEqual(panel["top"], plot["bottom"] - 1, where + " %r %r" % (plot, panel))
                self.assertLess(plot["top"], height, where + " %r" % plot)
                if name not in TILED:
                    self.assertGreater(plot["width"], panel["width"] - 40, where + " %r %r" % (plot, panel))
            else:
                # Beside the plot, not below it, and both in sight.
                self.assertLessEqual(plot["right"], panel["left"] + 1, where + " %r %r" % (plot, panel))
                self.assertLess(panel["top"], plot["top"] + plot["height"] / 2, where)
                self.assertLessEqual(plot["bottom"], height + 0.5, where + " %r" % plot)
                self.assertGreater(plot["width"], width / 3, where + " %r" % plot)
                # No strip of nothing between them.
                if name not in TILED:
                    self.assertLess(panel["left"] - plot["right"], 40, where + ": gap %r %r" % (plot, panel))
        rows = shown["rows"]
        self.assertTrue(rows, where)
        for i, a in enumerate(rows):
            self.assertGreaterEqual(a["left"], panel["left"] - 0.5, where + " %r" % a)
            self.assertLessEqual(a["right"], panel["right"] + 0.5, where + " %r" % a)
            for b in rows[i + 1:]:
                self.assertFalse(overlap(a, b), where + ": rows overlap %r %r" % (a, b))

        fields = {f["id"]: f for f in shown["fields"] if f["id"]}
        first = [f["id"] for f in shown["fields"] if f["id"].endswith(enums[0])]
        self.assertTrue(first, where + ": no field " + enums[0])
        tab = first[0][:-len(enums[0])]
        for suffix in enums:
            field = fields.get(tab + suffix)
            self.assertIsNotNone(field, where + ": no field " + suffix)
            self.assertTrue(field["tag"] == "select" or field["type"] == "checkbox", where + " %r" % field)
        for field in shown["fields"]:
            if not field["shown"]:
                continue
            if field["tag"] in ("input", "textarea", "select") and field["type"] != "hidden":
                self.assertTrue(field["label"], where + ": no accessible name %r" % field)
                self.assertNotRegex(field["label"], CODE_LIST, where)
            if field["readOnly"]:
                self.assertEqual(field["tabIndex"], -1, where + ": read-only field is a tab stop %r" % field)
            if field["unit"] in PREFIXED and field["tag"] in ("input", "span") and field["type"] in ("text", "") \
                    and re.search(r"\d", field["value"] or ""):
                self.assertRegex(field["value"], with_unit(field["unit"]), where + ": %r" % field)
            if field["tag"] != "select" and field["type"] not in ("checkbox", "button"):
                for token in NUMBER.findall(field["value"] or ""):
                    self.assertLessEqual(significant_digits(token), 10, where + ": %r" % field)
        # The cursors' read-outs drawn in the plot as well.
        for text in shown["readouts"]:
            for token in NUMBER.findall(text):
                self.assertLessEqual(significant_digits(token), 10, where + ": read-out %r" % text)
        if name == "aux":
            for suffix, text in AUX_SHOWN.items():
                self.assertEqual(fields[tab + suffix]["value"], text, where + ": %r" % fields[tab + suffix])
        for suffix in TERMS.get(name, []):
            self.assertTrue(fields[tab + suffix]["unitText"], where + ": no unit %r" % fields[tab + suffix])
        # A unit reads bare in every view's unit column ("V/V", "Hz"), and
        # so do the units a view shows as values.
        for field in shown["fields"]:
            if field["shown"]:
                self.assertNotRegex(field["unitText"], BRACKETED, where + ": %r" % field)
        for suffix in UNIT_VALUES.get(name, []):
            self.assertRegex(fields[tab + suffix]["value"], r"^[A-Za-z]", where + ": %r" % fields[tab + suffix])
        self.check_coded(where, shown["coded"])
        self.check_plot_parts(where, shown)
        self.check_no_paths(name, where, shown)
        # A select shows its chosen option whole, an edit field its whole
        # value.
        self.assertEqual(shown["cutTexts"], [], where + ": text cut off")
        # And no legend hides a text the plot draws.
        self.assertEqual(shown["coveredTexts"], [], where + ": under the legend")
        # A heading heads something, a name names something shown.
        self.assertEqual(shown["emptyGroups"], [], where + ": a group or a row with nothing shown")
        self.check_readings(name, where, shown, fields, tab)
        self.check_axis_labels(name, where, shown["axisLabels"])
        self.check_axis_marks(name, where, shown["axisMarks"])
        self.assertEqual(shown["axe"], [], where)
        for row in shown["legend"]:
            self.assertGreaterEqual(legend_contrast(row), 4.5, where + ": legend %r" % row)
        # Each trace in a colour of its own, one that shows on the plot.
        lines = [rgba(row["line"]) for row in shown["legend"]]
        self.assertEqual(len(set(lines)), len(lines), where + ": %r" % lines)
        for line in lines:
            self.assertIsNotNone(line, where)
            plot = rgba(shown["legend"][0]["plotBg"]) or (255, 255, 255, 1)
            self.assertGreaterEqual(contrast(line, plot), 1.8, where + ": trace colour %r on %r" % (line, plot))
        self.assertTrue(os.path.getsize(shown["screenshot"]) > 0)

    def check_coded(self, where, coded):
        """A setting of a few codes is a select list; a read-only code is
        text that names it (a number there is a code nobody named)."""
        for field in coded:
            if field["kind"] == "choice":
                self.assertEqual(field["tag"], "select", where + " %r" % field)
            else:
                self.assertNotIn(field["tag"], ("input", "select"), where + " %r" % field)
                self.assertNotRegex(field["shown"], r"^-?\d+$", where + " %r" % field)

    def check_no_paths(self, name, where, shown):
        """The views that pick signals show their names, never a node path."""
        if name not in SIGNAL_CHOICES:
            return
        for field in shown["fields"]:
            # A check box's value is not shown.
            if field["shown"] and field["type"] != "checkbox":
                self.assertNotRegex(field["value"] or "", NODE_PATH, where + ": %r" % field)

    def check_signal_choices(self, driver, views):
        """Each signal and node list of a view names what it stores (node
        paths) without path text; a signal chosen by name in the scope and
        in the trigger is drawn under that name, and a trigger node chosen
        by name is the node the trigger records."""
        for index, (name, _, _) in enumerate(views):
            if not SIGNAL_CHOICES.get(name):
                continue
            self.show(driver, index, name)
            lists = driver.ask("choices " + ",".join(SIGNAL_CHOICES[name]))
            self.assertEqual(len(lists), len(SIGNAL_CHOICES[name]), "%s: %r" % (name, lists))
            for choice in lists:
                where = "%s %s" % (name, choice["id"])
                self.assertTrue(choice["options"], where)
                self.assertIn(choice["value"], [value for value, _ in choice["options"]], where)
                for value, label in choice["options"]:
                    self.assertRegex(value, r"^/?[a-z]+[0-9]*/", where + ": %r" % value)
                    self.assertNotRegex(label, NODE_PATH, where + ": %r" % label)
                    self.assertRegex(label, r"^[A-Z][A-Za-z]* ", where + ": %r" % label)
                self.assertEqual(len({label for _, label in choice["options"]}), len(choice["options"]), where)
            if name == "scope":
                added = self.request(driver, "addsignal", "Scope wave|2|Scope Ch2 Wave")
                self.assertEqual((added["stored"], added["legend"]), ("/dev0/scopes/0/wave", ["Scope Ch2 Wave"]))
                # Channel 1 back, as the view started.
                self.assertIn("Scope Ch1 Wave", self.request(driver, "addsignal", "Scope wave|1|Scope Ch1 Wave")["legend"])
            if name == "trigger":
                self.assertEqual(self.request(driver, "pick", "triggerpath=Demodulator 2")["value"], "demods/1/sample")
                self.assertEqual(self.request(driver, "pick", "triggerpath=Demodulator 1"),
                                 {"value": "demods/0/sample", "shown": "Demodulator 1"})
                added = self.request(driver, "addsignal", "Demodulator X|1|Demodulator 1 X")
                self.assertEqual((added["stored"], added["legend"]),
                                 ("/dev0/demods/_channel_/sample.X", ["Demodulator 1 X"]))
                recorded = self.request(driver, "record", "Demodulator 1 X")
                self.assertGreater(recorded["traces"], 0, recorded)
                self.assertIn("Demodulator 1 X", recorded["legend"], recorded)

    def check_demodulator_choice(self, driver, views):
        """The spectrum's demodulators are a list of their names, several
        at once; a demodulator picked by name is the index the view
        stores."""
        for index, (name, _, _) in enumerate(views):
            if name != "zoomfft":
                continue
            self.show(driver, index, name)
            [choice] = driver.ask("choices demodulator")
            self.assertTrue(choice["multiple"], choice)
            self.assertGreaterEqual(len(choice["options"]), 2, choice)
            self.assertEqual(choice["options"],
                             [[str(i), "Demodulator %d" % (i + 1)] for i in range(len(choice["options"]))], choice)
            self.assertEqual(choice["chosen"], ["0"], choice)
            for label, value in (("Demodulator 2", "1"), ("Demodulator 1", "0")):
                picked = self.request(driver, "pick", "demodulator=" + label)
                self.assertEqual((picked["value"], picked["shown"]), (value, label), picked)

    def check_swept_units(self, driver, views):
        """The sweeper's Start and Stop read in the unit of the setting it
        sweeps, whichever the user picks."""
        for index, (name, _, _) in enumerate(views):
            if name != "sweep":
                continue
            self.show(driver, index, name)
            for label, unit in (("Demod 1 phase", "deg"), ("Output 1 offset", "V"), ("Osc 1 frequency", "Hz")):
                self.assertEqual(self.request(driver, "pick", "gridnode=" + label)["shown"], label)
                shown = self.show(driver, index, name)
                for suffix in ("start", "stop"):
                    [field] = [f for f in shown["fields"] if f["id"].endswith(suffix) and f["tag"] == "input"]
                    self.assertEqual(field["unitText"], unit, "%s: %r" % (label, field))

    def check_dimmed(self, name, theme, dimmed):
        """A field that takes no input still reads: its text contrasts 4.5:1
        with what lies behind it."""
        for field in dimmed:
            self.assertGreaterEqual(dimmed_contrast(field), 4.5, "%s (%s): %r" % (name, theme, field))

    def check_rings(self, name, rings):
        """A text field of a view's panel with the keyboard's focus shows
        its focus ring whole on the screen: nothing around it covers or
        cuts the ring where it reaches past the field's part of the panel."""
        for ring in rings:
            self.assertTrue(ring["focused"], "%s: %r" % (name, ring))
            self.assertEqual(ring["sides"], {"top": True, "right": True, "bottom": True, "left": True},
                             "%s: the focus ring of %r" % (name, ring))

    def check_marks(self, name, theme, marks):
        """A tile's close cross shows on its tile: 3:1, as a control's
        graphics need."""
        if name in TILED:
            self.assertTrue(marks, "%s (%s)" % (name, theme))
        for mark in marks:
            self.assertGreaterEqual(dimmed_contrast(mark), 3, "%s (%s): %r" % (name, theme, mark))

    def check_history(self, driver, views):
        """A view's history rows, once a recording made them, read in both
        themes as the rest of the page does; each row's swatch shows its
        trace's colour, which its tooltip names."""
        for index, (name, _, _) in enumerate(views):
            if name not in HISTORY:
                continue
            if HISTORY[name]:
                self.show(driver, index, name)
                self.type(driver, "samplecount", HISTORY[name])
                self.assertEqual(driver.ask("single")["progress"], 100, name)
            for theme in ("0", "1"):
                driver.ask("theme " + theme)
                self.show(driver, index, name)
                shown = self.request(driver, "history", name)
                where = "%s history (theme %s)" % (name, theme)
                self.assertTrue(shown["rows"], where)
                self.assertEqual(shown["axe"], [], where)
                for row in shown["rows"]:
                    self.assertEqual(rgba(row["swatch"])[:3], hex_rgb(row["tooltip"]), where + ": %r" % row)
            driver.ask("theme 0")

    def check_readings(self, name, where, shown, fields, tab):
        """Progress reads as a bar with its percentage; numerical tiles show
        their texts with nothing painted over them, and every binary block
        reached its canvas; fields that act at one choice only are not shown
        at open."""
        if name in PROGRESS:
            self.assertEqual(len(shown["progress"]), 1, where + " %r" % shown["progress"])
            bar = shown["progress"][0]
            self.assertEqual((bar["max"], bar["name"], bar["visible"]), (100, "Progress", True), where + " %r" % bar)
            self.assertRegex(bar["text"], r"^\d{1,3} %$", where + " %r" % bar)
            self.assertEqual(bar["text"], "%d %%" % bar["value"], where + " %r" % bar)
        if name in TILED:
            self.assertTrue(shown["tiles"], where + ": no tile")
            for tile in shown["tiles"]:
                self.assertTrue(tile["texts"], where + " %r" % tile)
                self.assertEqual(tile["covered"], [], where + ": tile hidden")
        self.assertEqual(shown["unpainted"], [], where)
        for suffix, unit in CHOSEN_UNITS.get(name, {}).items():
            self.assertRegex(fields[tab + suffix]["value"], with_unit(unit), where + " %r" % fields[tab + suffix])
        for suffix in HIDDEN_AT_OPEN.get(name, []):
            self.assertFalse(fields[tab + suffix]["shown"], where + " %r" % fields[tab + suffix])

    def check_plot_parts(self, where, shown):
        """Cursors lie inside their plot; a dense trace is a line over a
        light band; a panel longer than its row scrolls within the row,
        which then stays within the window, and the row scrolls only where
        the window ends."""
        for cursor in shown["cursors"]:
            line, area = cursor["line"], cursor["area"]
            self.assertIsNotNone(area, where)
            self.assertTrue(area["left"] - 1 <= line["left"] and line["right"] <= area["right"] + 1 and
                            area["top"] - 1 <= line["top"] and line["bottom"] <= area["bottom"] + 1,
                            where + ": cursor %r outside %r" % (line, area))
        for opacity in shown["bands"]:
            self.assertLessEqual(opacity, 0.3, where + ": envelope band")
        if shown["bands"]:
            self.assertGreater(shown["traces"], 0, where + ": an envelope without its line")
        panel_scroll, panel_client = shown["scroll"]["panel"]
        row_scroll, row_client, row_height = shown["scroll"]["row"]
        self.assertLessEqual(panel_client, row_height + 1, where + ": the panel reaches past its row %r" % shown["scroll"])
        if panel_scroll > panel_client + 1 and row_height > shown["window"]["height"]:
            # Taller than the window only where the plot leaves the panel
            # under it no more than its least room.
            self.assertLessEqual(panel_client, LEAST_PANEL_ROOM,
                                 where + ": a panel scrolls in a row taller than the window %r" % shown["scroll"])
        self.assertTrue(row_scroll <= row_client + 1 or row_height >= shown["window"]["height"] - 80,
                        where + ": the row scrolls inside itself %r" % shown["scroll"])

    def check_axis_labels(self, name, where, labels):
        """Every tick label is whole, none cut by its plot's edge nor under
        the fade at its ends; a power of ten reads as one: its exponent
        smaller, raised and adjoining."""
        if (name in PLOTTING or name in ("pid", "pll")) and name not in TILED:
            self.assertGreater(labels["count"], 0, where + ": no tick labels")
        self.assertEqual(labels["cut"], [], where + ": labels cut by the plot's edge")
        self.assertEqual(labels["faded"], [], where + ": labels under the fade at the axis's ends")
        for power in labels["powers"]:
            self.assertTrue(power["smaller"] and power["raised"] and power["adjoining"], where + ": %r" % power)

    def check_axis_marks(self, name, where, marks):
        """The plots' tick marks and zero lines show: each stroked in a
        colour that stands out from the plot's background as a frame does
        (3:1)."""
        if (name in PLOTTING or name in ("pid", "pll")) and name not in TILED:
            self.assertGreater(len(marks["mticks"]), 0, where + ": no tick marks")
        for kind, drawn in marks.items():
            for mark in drawn:
                line = rgba(mark["stroke"])
                self.assertIsNotNone(line, where + ": %s not stroked %r" % (kind, mark))
                self.assertGreater(mark["opacity"], 0, where + ": %s %r" % (kind, mark))
                behind = rgba(mark["background"]) or (255, 255, 255, 1)
                self.assertGreaterEqual(contrast(line, behind), 3, where + ": %s %r" % (kind, mark))

    def check_dialogs(self, theme, opened):
        """What opens over or beside the views reads as well as they do."""
        self.assertEqual(set(opened), {"session-dialog", "node-tree", "view-menu", "command-log"}, opened)
        for part, shown in opened.items():
            self.assertEqual(shown["axe"], [], "%s (%s)" % (part, theme))
            self.assertTrue(os.path.getsize(shown["screenshot"]) > 0)
        # A start button the session marks read-only takes no click and
        # looks so; the others look as every button does.
        starts = [b for b in opened["session-dialog"]["buttons"] if b["name"].startswith("Start with")]
        self.assertEqual(len(starts), 3, opened["session-dialog"])
        for button in starts:
            self.assertEqual((button["disabled"], button["ariaDisabled"], button["opacity"] < 1),
                             (button["readOnly"], "true" if button["readOnly"] else "false", button["readOnly"]),
                             "%r (%s)" % (button, theme))

    @staticmethod
    def show(driver, index, name):
        return driver.ask("view %d:%s:%d" % (index, name, name in PLOTTING or name in ("pid", "pll")))

    @staticmethod
    def request(driver, word, argument):
        return driver.ask(word + " " + urllib.parse.quote(argument))

    @staticmethod
    def type(driver, field, text):
        return driver.ask("type " + urllib.parse.quote("%s=%s" % (field, text)))

    def check_typing(self, driver):
        """A value typed with a prefix reaches the device; the field shows
        the device's value with its unit, and what it shows, typed back,
        is the value it was."""
        typed = self.type(driver, "osc1freq", "12.5k")
        # The device keeps the frequency to its own resolution.
        self.assertRegex(typed["after"], r"^12\.500\u2009000 kHz$", typed)
        again = self.type(driver, "osc1freq", typed["before"])
        self.assertEqual(again["after"], typed["before"], again)
        tc = self.type(driver, "demod1timeconstant", "10 ms")
        self.assertEqual(tc["after"], "10.000 ms", tc)
        back = self.type(driver, "demod1timeconstant", tc["before"])
        self.assertEqual(back["after"], tc["before"], back)

    def check_tab_keys(self, keys, count):
        """The strip is a tab list whose selected tab is its one tab stop,
        each tab controls its panel, and the arrow keys move the selection."""
        start = keys["start"]
        self.assertEqual((start["role"], start["name"]), ("tablist", "Views"), keys)
        names = [tab["name"] for tab in start["tabs"]]
        self.assertEqual(len(names), count, keys)
        self.assertEqual([tab["stop"] for tab in start["tabs"]], [name == start["selected"] for name in names], keys)
        self.assertEqual({tab["panel"] for tab in start["tabs"]}, {"tabpanel"}, keys)
        following = names[(names.index(start["selected"]) + 1) % len(names)]
        self.assertEqual((keys["right"]["selected"], keys["right"]["focused"], keys["right"]["shown"]),
                         (following, following, True), keys)
        self.assertEqual((keys["left"]["selected"], keys["left"]["focused"], keys["left"]["shown"]),
                         (start["selected"], start["selected"], True), keys)

    def walk(self, views, page_parts):
        """Starts the servers with `views` as the tabs of one row and walks
        them: light at each size, then dark; with `page_parts` also the
        strip's keys and what opens over the views, in both themes."""
        node_modules, resources, sim, data_server = live_requirements()
        evidence = os.environ.get("VQ_BROWSER_EVIDENCE", tempfile.gettempdir())
        with contextlib.ExitStack() as stack:
            folder = tempfile.mkdtemp(prefix="vqweb-views-")
            stack.callback(shutil.rmtree, folder, True)
            html = os.path.join(folder, "html")
            shutil.copytree(resources, html)
            env, log_dir = own_log_env({"HOME": folder})
            stack.callback(shutil.rmtree, log_dir, True)
            # The device a user meets in tools/run, with the aux inputs the aux view shows.
            _, server, web, interface = start_live(stack, sim, data_server, program(), html, env,
                                                   vqsimdevice.lock_in_options() + AUX_INPUTS)
            save_layout(self, web, folder, interface, layout(views), "viewlayout")
            driver = LineDriver(env, node_modules, "check_views.js",
                                ["http://127.0.0.1:%d" % web.port, evidence, "viewlayout", interface])
            stack.callback(driver.close)

            light = driver.ask("theme 0")
            self.assertFalse(light["dark"])
            legends = 0
            light_plot = None
            for size in SIDE_BY_SIDE + [NARROW]:
                driver.ask("size " + size)
                for index, (name, _, enums) in enumerate(views):
                    with self.subTest(view=name, size=size):
                        shown = self.show(driver, index, name)
                        legends += len(shown["legend"])
                        light_plot = light_plot or shown["colours"]["plot"]
                        self.check_view(name, enums, shown)
                        if size == SIDE_BY_SIDE[0]:
                            self.check_dimmed(name, "light", driver.ask("dimmed"))
                            self.check_marks(name, "light", driver.ask("marks"))
                            self.check_rings(name, driver.ask("rings"))
                        if name == "lockin" and size == SIDE_BY_SIDE[0]:
                            self.check_typing(driver)
            if page_parts:
                self.check_tab_keys(driver.ask("tabkeys"), len(views))
                self.check_dialogs("light", driver.ask("dialogs"))

            dark = driver.ask("theme 1")
            self.assertTrue(dark["dark"])
            self.assertNotEqual(dark["body"], light["body"])
            driver.ask("size " + SIDE_BY_SIDE[0])
            for index, (name, _, enums) in enumerate(views):
                with self.subTest(view=name, theme="dark"):
                    shown = self.show(driver, index, name)
                    self.check_view(name, enums, shown)
                    self.check_dimmed(name, "dark", driver.ask("dimmed"))
                    self.check_marks(name, "dark", driver.ask("marks"))
                    if shown["colours"]["plot"]:
                        self.assertNotEqual(shown["colours"]["plot"], light_plot)
            if page_parts:
                self.check_dialogs("dark", driver.ask("dialogs"))
            driver.ask("theme 0")
            self.check_demodulator_choice(driver, views)
            self.check_swept_units(driver, views)
            # Last: it adds signals and records.
            self.check_signal_choices(driver, views)
            self.check_history(driver, views)
            return legends

    def test_views_read_and_work_in_both_themes(self):
        legends = self.walk(HALVES["first"], True)
        # The plotter draws its preset's signal with a legend.
        self.assertGreater(legends, 0)

    def test_more_views_read_and_work_in_both_themes(self):
        self.walk(HALVES["second"], False)


if __name__ == "__main__":
    main()
