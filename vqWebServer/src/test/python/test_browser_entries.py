"""What became of a typed value, in Chromium by keys: the shipped vqWebServer
and page, a data server with the simulated device on a loopback device
address. For each kind of field (a device node's double, a double of the session's
own that sets a device node, a module's integer)
a table of entries, negative, zero, huge, text and with units, is typed into
the field by its label; the field then shows the value the device (or the
module) holds, read back through the data server, and beside it a message
says what was typed and what was taken, or why the entry was refused. A
frequency reads with the prefix that leaves one to three digits before the
point. On every kind of field (a device node, a local value that sets one,
a module's parameter) another client's change 0.1 to 3 s after the entry
leaves no message blaming the entry: only the answer to the page's own set
is compared with what was typed, and a message goes once the field shows
another value or the field takes another entry, even one of the same text.
A sweep end that moves the other says so where the user typed. An integer
beyond the node's type is its nearest end, said as a limit at every end
of 32 and 64 bits, never a wrapped or rounded number, and a refusal quotes
what was typed. A read-only box a name is typed or pasted into says how it
is filled. A waveform analyser's window width between two whole parts of the
period steps to one, said as a step, not as a limit; so does its time form,
named by its own label, in seconds with their prefix, empty with a word why
while no wave frequency is known. A field's note in the
toolbar's Recording bar is a line of text under its controls, the bar as
high as before once the note goes."""

import decimal
import math
import os
import threading
import time
import unittest

from browser_common import LineDriver, ShippedServers, device_frequency
from web_common import main, wait_until

TC = "/dev0/demods/0/timeconstant"
FREQ = "/dev0/oscs/0/freq"

# (typed, the value held after it or None for the one before, the message
# beside the field, "" for none).
TIME_CONSTANT = [
    ("-5", 1e-7, "-5 s is below the smallest time constant: 100 ns set"),
    ("0", 1e-7, "0 s is below the smallest time constant: 100 ns set"),
    ("1e9", 500.0, "1e9 s is above the largest time constant: 500 s set"),
    ("abc", None, "Time constant not set: \u201cabc\u201d is not a number; type a number."),
    ("10 ms", 0.01, ""),
    ("2.5u", 2.5e-6, ""),
]
FREQUENCY = [
    ("-5", 0.0, "-5 Hz is below the smallest oscillator 1 frequency: 0 Hz set"),
    ("1e12", 1.8e9, "1e12 Hz is above the largest oscillator 1 frequency: 1.8 GHz set"),
    ("abc", None, "Oscillator 1 frequency not set: \u201cabc\u201d is not a number; type a number."),
    ("1.5k", 1500.0, ""),
    ("0", 0.0, ""),
    ("2.5 MHz", 2.5e6, ""),
]
# A demodulator's rate: the device takes at most its clock / 128 (14.06 MSa/s),
# said beside the field; the last entry leaves a rate that costs nothing.
RATE_PATH = "/dev0/demods/0/rate"
RATE = [
    ("1e12", 14.0625e6, "1e12 Sa/s is above the largest rate: 14.0625 MSa/s set"),
    ("1k", 1000.0, ""),
]
# The Lock-in view's bandwidth: a field of the session's own, which sets the
# device's time constant (limited to 100 ns ... 500 s) and shows the
# bandwidth of the one taken.
BANDWIDTH = [
    ("-5", 500.0, "-5 Hz is below the smallest noise equivalent bandwidth: 500 \u00b5Hz set"),
    ("0", 500.0, "0 Hz is below the smallest noise equivalent bandwidth: 500 \u00b5Hz set"),
    ("1e9", 1e-7, "1e9 Hz is above the largest noise equivalent bandwidth: 2.5 MHz set"),
    ("abc", None, "Noise equivalent bandwidth not set: \u201cabc\u201d is not a number; type a number."),
    ("10 Hz", 0.025, ""),
]
# The sweeper's points: a module's integer, which the module clamps to
# 2 ... 100000 and writes back.
POINTS = [
    ("0", 2, "0 is below the smallest points: 2 set"),
    ("1e6", 100000, "1e6 is above the largest points: 100000 set"),
    ("2.5", 3, "2.5 is rounded: 3 set"),
    ("abc", None, "Points not set: \u201cabc\u201d is not a number; type a number."),
    ("50", 50, ""),
]

# A waveform analyser's window width takes whole parts of the period only
# (360 / h degrees, h the harmonic, 1 ... 1023): a width between two parts
# steps to one, which is said as a step; below or above every part, a limit.
WIDTH = [
    ("100", 120.0, "100 is rounded: 120 set"),
    ("250", 360.0, "250 is rounded: 360 set"),
    ("-5", 360.0 / 1023, "-5 is below the smallest width (deg): 0.3519062 set"),
    ("1e12", 360.0, "1e12 is above the largest width (deg): 360 set"),
    ("90", 90.0, ""),
]

# The same width in seconds (Display "Time"), once the wave's frequency
# (the oscillator's 100 kHz, a period of 10 us) is known: whole parts of the
# period, a step between two of them, a limit below or above every one.
WIDTH_TIME = [
    ("4u", 5e-6, "4 \u00b5s is rounded: 5 \u00b5s set"),
    ("-5", 1e-5 / 1023, "-5 s is below the smallest width (s): 9.775171 ns set"),
    ("1", 1e-5, "1 s is above the largest width (s): 10 \u00b5s set"),
    ("2.5u", 2.5e-6, ""),
]

# A field's note in the toolbar's Recording bar: (field, typed, the note,
# a value that leaves no note). The note reads as a line of text under
# the bar's controls, never a column of words beside the field.
BAR_NOTES = [
    ("#localbuffersize", "abc", "Buffer (s) not set: \u201cabc\u201d is not a number; type a number.", "10"),
]

# Integer nodes: the scope's delay (signed 32 bits) and a demodulator's
# harmonic (unsigned 32 bits, which the device limits to 1 ... 1023).
DELAY = "/dev0/scopes/0/trigpredelay"
HARMONIC = "/dev0/demods/0/harmonic"
INTEGERS = [
    ("Delay", DELAY, "1e12", 2147483647, "1e12 is above the largest delay: 2147483647 set"),
    ("Delay", DELAY, "3e9", 2147483647, "3e9 is above the largest delay: 2147483647 set"),
    ("Delay", DELAY, "-1e12", -2147483648, "-1e12 is below the smallest delay: -2147483648 set"),
    ("Delay", DELAY, "100", 100, ""),
    ("Harmonic", HARMONIC, "-5", 1, "-5 is below the smallest harmonic: 1 set"),
    ("Harmonic", HARMONIC, "1e12", 1023, "1e12 is above the largest harmonic: 1023 set"),
    ("Harmonic", HARMONIC, "", None, None),
    ("Harmonic", HARMONIC, "2", 2, ""),
]

# Values beyond any sense. The sweeper keeps a sweep of an oscillator's
# frequency within what its frequency word holds (0 to the clock base, a
# logarithmic grid from one step of the word, 1.8 GHz / 2^48) and says so;
# every other field here is a value the device takes as given (a single
# precision register), kept and shown as the device reads it back: no
# message, and no wrap.
# (view, field, node or None for the module's own, typed, held, message)
STEP = 1.8e9 / 2.0 ** 48
BEYOND = [
    ("sweep.html", "Start", None, "-5", 0.0, "-5 Hz is below the smallest start: 0 Hz set"),
    ("sweep.html", "Stop", None, "1000G", 1.8e9, "1000 GHz is above the largest stop: 1.8 GHz set"),
    ("sweep.html", "Start", None, "1k", 1000.0, ""),
    ("sweep.html", "Samples per point", None, "0", 0, ""),
    ("sweep.html", "Samples per point", None, "1e12", 1e12, ""),
    ("sweep.html", "Samples per point", None, "-5", None, "Samples per point not set: it takes 0 or more, not -5."),
    ("scope.html", "Hysteresis", "/dev0/scopes/0/trighysteresis/absolute", "-5", -5.0, ""),
    ("scope.html", "Hold-off", "/dev0/scopes/0/trigholdoff", "-5", -5.0, ""),
    ("lockin.html", "Amplitude 1", "/dev0/sigouts/0/amplitudes/0", "100k", 1e5, ""),
    ("glockin.html", "Phase shift", "/dev0/demods/0/phaseshift", "400", 400.0, ""),
    ("glockin.html", "Phase shift", "/dev0/demods/0/phaseshift", "1e12", 1e12, ""),
]

# (view, field, node, typed, what another client sets, seconds after the
# page wrote its first value for the entry): the field ends with the other
# client's value and no message.
ELSEWHERE = [
    ("aux.html", "Aux 1 offset", "/dev0/auxouts/0/offset", "0.25", 0.75, 0.1, ""),
    ("aux.html", "Aux 1 offset", "/dev0/auxouts/0/offset", "0.5", -0.25, 1.5, ""),
    ("aux.html", "Aux 1 scale", "/dev0/auxouts/0/scale", "3", 7.0, 3.0, ""),
    ("lockin.html", "Oscillator 1 frequency", FREQ, "90k", 95e3, 0.5, ""),
    # The entry's own answer is said until the other client's value comes.
    ("lockin.html", "Oscillator 1 frequency", FREQ, "-5", 120e3, 1.5,
     "-5 Hz is below the smallest oscillator 1 frequency: 0 Hz set"),
]

# Every kind of field against another client's change 0.1, 0.5 and 3 s after
# the entry: (view, field, node the other client sets, typed, what it sets,
# the message the entry's own answer gives, "" for none). A device field
# shows its node; a local field (a PID term) the device node its change
# handler sets, as the device took it; a module field (the sweeper's points)
# is the module's own, and the other client changes the oscillator the sweep
# drives meanwhile.
PID_P = "/dev0/pids/0/p"
PID_D = "/dev0/pids/0/d"
LEVEL = "/dev0/scopes/0/triglevel"
KINDS = [
    ("lockin.html", "Oscillator 1 frequency", FREQ, "-5", 120e3,
     "-5 Hz is below the smallest oscillator 1 frequency: 0 Hz set"),
    ("scope.html", "Level", LEVEL, "0.02", 0.07, ""),
    ("pid.html", "P", PID_P, "2", 7.0, ""),
    ("pid.html", "D (Td)", PID_D, "0.25", 0.5, ""),
    ("sweep.html", "Points", FREQ, "0", 95e3, "0 is below the smallest points: 2 set"),
]
AFTER = (0.1, 0.5, 3.0)

# The sweeper's ends move each other as the module keeps a start below its
# stop: (field typed into, typed, the other field, the message where the
# user typed, the other field's message). Start is 1 kHz and Stop 1 MHz
# before each row; a linear sweep.
ENDS = [
    ("Stop", "500", "Start", "Start moved below the new stop: 499.99 Hz set", ""),
    ("Stop", "2k", "Start", "", ""),
]

# Every integer field of the main views at the ends of 32 and 64 bits:
# (view, field, node or None for the module's own). The scope's hold-off
# count shows only in its count mode, and is left out.
INTEGER_FIELDS = [
    ("glockin.html", "Harmonic", HARMONIC),
    ("scope.html", "Length", "/dev0/scopes/0/length"),
    ("scope.html", "Delay", DELAY),
    ("sweep.html", "Points", None),
    ("sweep.html", "Samples per point", None),
]
INTEGER_ENDS = ["2147483647", "2147483648", "-2147483648", "-2147483649", "4294967296", "9.3e18",
                "9223372036854775807", "-1e30"]

# A message speaks of the last entry only: (view, field, first entry, its
# message); the field's own text typed again next leaves no message, even
# though the browser sees no change in it.
LAST_ENTRY = [
    ("zoomfft.html", "Overlap", "-5", "-5 is below the smallest overlap: 0 set"),
    ("lockin.html", "Time constant", "1e3_Hz",
     "Time constant not set. 1e3 Hz is no time: type s, ms, \u00b5s or ns."),
    ("sweep.html", "Points", "0", "0 is below the smallest points: 2 set"),
]

# Every view's numeric fields, as a user finds them (by their names), each
# against entries below its ends, negative, zero, tiny, huge and with a unit
# it does not take. Whatever the device (read back from the data server) or
# the session holds after an entry is either what was typed or said beside
# the field with the value held; the field never shows zero for a value
# that is not; a wrong unit is named as a unit; and a quantity that cannot
# be negative never is.
SWEEP_VIEWS = ["lockin.html", "glockin.html", "aux.html", "scope.html", "sweep.html", "zoomfft.html", "trigger.html",
               "box.html", "mod.html", "pid.html", "pll.html", "outpwa.html"]
SWEEP_ENTRIES = ["-5", "0", "1e-20", "1e12"]
# The unit each field's quantity takes, as the refusal of a wrong one names it.
UNIT_FORMS = {"Hz": "frequency: type Hz, kHz or MHz", "s": "time: type s, ms, \u00b5s or ns",
              "V": "voltage: type V, mV or \u00b5V", "A": "current: type A, mA or \u00b5A",
              "Sa/s": "rate: type Sa/s, kSa/s or MSa/s", "deg": "phase: type deg"}
# Quantities that cannot be negative: (view, field name's start).
NOT_NEGATIVE = [("trigger.html", "Duration"), ("trigger.html", "Pulse minimum"), ("trigger.html", "Pulse maximum"),
                ("trigger.html", "Hold-off time"), ("sweep.html", "Settling time"), ("pll.html", "Time constant"),
                ("lockin.html", "Time constant"), ("pid.html", "D Limit"), ("pid.html", "Advisor D limit"),
                ("pid.html", "Advisor D (Td)")]
# A session's field that sets a device node of a quantity that cannot be
# negative: the node, read back from the data server.
NOT_NEGATIVE_NODES = {("pid.html", "D Limit"): "/dev0/pids/0/dlimittimeconstant"}


def same(a, b, rel):
    """One value, to `rel` of the larger: tiny values are not zero."""
    return a == b or math.isclose(a, b, rel_tol=rel, abs_tol=0.0)


def set_value(message):
    """The value a message says was set ("...: 100 ns set"), or None."""
    # What the entry itself left comes first; what a module moved for it after.
    message = message.split("; ")[0]
    if not message.endswith(" set") or ": " not in message:
        return None
    return held_value({"value": message.rsplit(": ", 1)[1][:-len(" set")]})


def close(a, b):
    return math.isclose(a, b, rel_tol=1e-6, abs_tol=1e-12)


class Servers:
    """The servers and the page the entries are typed into, one set a class."""

    @classmethod
    def setUpClass(cls):
        # A device model that limits and rounds what it takes, as an
        # instrument does.
        cls.kit = ShippedServers(device={"resonance": (100e3, 10, 0.1), "noise": 1e-5, "osc_freq": (100e3,)})
        cls.kit.__enter__()
        cls.addClassCleanup(cls.kit.__exit__, None, None, None)
        device_frequency(cls.kit.server)

    def driver(self):
        driver = LineDriver(self.kit.env, self.kit.node_modules, "check_shell.js",
                            [self.kit.base(), os.path.join(self.kit.evidence, "entries")])
        self.addCleanup(driver.close)
        driver.ask("start default")
        return driver

    def node(self, path):
        with self.kit.server.session() as s:
            return s.get(path).records[-1][1]

    def check_table(self, driver, view, label, table, held):
        """Types each entry of `table` into the field; `held(shown)` reads
        the value the entry left, from the data server or the field."""
        where = "%s|%s" % (view, label.replace(" ", "_"))
        for typed, taken, message in table:
            with self.subTest(field=label, typed=typed):
                before = held(driver.ask("field " + where))
                shown = driver.ask("entry %s|%s" % (where, typed.replace(" ", "_")))
                want = before if taken is None else taken
                # A module writes its clamped value back a step later.

                def answered():
                    shown.update(driver.ask("field " + where))
                    return close(held(shown), want) and shown["message"] == message
                self.assertTrue(wait_until(answered, timeout=20, interval=0.3), (want, shown))
                self.assertEqual(shown["refused"], " not set" in message, shown)
                # A field whose entry was changed or refused shows the value
                # held, not the text typed.
                if message:
                    self.assertNotEqual(shown["value"], typed, shown)
                self.assertEqual(shown["errors"], [], shown)


class Entries(Servers, unittest.TestCase):

    def test_a_device_field_shows_the_devices_value_and_says_what_was_taken(self):
        driver = self.driver()
        self.check_table(driver, "lockin.html", "Time constant", TIME_CONSTANT, lambda shown: self.node(TC))
        self.check_table(driver, "lockin.html", "Oscillator 1 frequency", FREQUENCY, lambda shown: self.node(FREQ))
        self.check_table(driver, "lockin.html", "Rate", RATE, lambda shown: self.node(RATE_PATH))
        self.assertEqual(driver.ask("field lockin.html|Time_constant")["value"], "2.500 \u00b5s")

    def test_a_session_field_shows_the_value_the_device_took_and_says_what_was_taken(self):
        driver = self.driver()
        driver.ask("choose lockin.html|Filter_shown_as|Noise_equivalent_bandwidth")
        # What the bandwidth left, read back as the device's time constant.
        self.check_table(driver, "lockin.html", "Noise equivalent bandwidth", BANDWIDTH, lambda shown: self.node(TC))

    def test_a_module_field_shows_the_modules_value_and_says_what_was_taken(self):
        driver = self.driver()
        # The default sweep's ends with the prefix that leaves one to three
        # digits before the point.
        self.assertEqual(driver.ask("field sweep.html|Start")["value"], "1.000\u2009000 kHz")
        self.assertEqual(driver.ask("field sweep.html|Stop")["value"], "1.000\u2009000 MHz")
        self.check_table(driver, "sweep.html", "Points", POINTS, lambda shown: float(shown["value"]))

    def test_a_width_between_two_parts_of_the_period_is_said_as_a_step(self):
        driver = self.driver()
        for view in ("outpwa.html", "box.html"):
            self.check_table(driver, view, "Width (deg)", WIDTH, held_value)
            # In seconds, by the name the time form has of its own: no value
            # and a word why before the wave's frequency is known, then
            # seconds with their prefix.
            driver.ask("choose %s|Display|Time" % view)
            for label in ("Start Time (s)", "Width (s)"):
                with self.subTest(view=view, field=label, frequency="none"):
                    shown = driver.ask("field %s|%s" % (view, label.replace(" ", "_")))
                    self.assertEqual((shown["value"], shown["placeholder"]), ("", "no frequency"), shown)
                    words, room = shown["placeholderRoom"]
                    self.assertLessEqual(words, room, "the placeholder is cut: %r" % shown)
                    # A time typed then has no phase to become: refused, said.
                    shown = driver.ask("entry %s|%s|4u" % (view, label.replace(" ", "_")))
                    self.assertEqual((shown["value"], shown["refused"], shown["message"]),
                                     ("", True, label + " not set: no wave frequency is known yet; press Run first."),
                                     shown)
            # The table's period, whatever an earlier check left.
            with self.kit.server.session() as s:
                s.set_double(FREQ, 100e3, sync=True)
            driver.ask("tick %s|Run|on" % view)
            where = "%s|Width_(s)" % view
            self.assertTrue(wait_until(lambda: driver.ask("field " + where)["value"].endswith(" \u00b5s"),
                                       timeout=20, interval=0.3), driver.ask("field " + where))
            self.check_table(driver, view, "Width (s)", WIDTH_TIME, held_value)
            self.assertEqual(driver.ask("field " + where)["value"], "2.500 \u00b5s")
            driver.ask("tick %s|Run|off" % view)
            driver.ask("closeview")

    def test_a_note_in_the_recording_bar_reads_as_a_line_under_it(self):
        driver = self.driver()
        for size, most in (("1280x800", 1), ("800x600", 2)):
            driver.ask("resize " + size)
            for label, typed, message, good in BAR_NOTES:
                with self.subTest(size=size, field=label, typed=typed):
                    where = "lockin.html|" + label
                    before = driver.ask("notebox " + where)["group"]
                    shown = driver.ask("entry %s|%s" % (where, typed))
                    self.assertEqual(shown["message"], message, shown)
                    box = driver.ask("notebox " + where)
                    driver.ask("shot bar-note-" + size)
                    # The note gone, the bar is as it was.
                    cleared = driver.ask("entry %s|%s" % (where, good))
                    after = driver.ask("notebox " + where)["group"]
                    driver.ask("shot bar-no-note-" + size)
                    note = box["note"]
                    self.assertTrue(note["inWindow"] and note["uncovered"], box)
                    # As many lines as the window needs (one at 1280 px),
                    # the bar taller by those lines only.
                    self.assertLessEqual(note["lines"], most, box)
                    grown = box["group"]["height"] - before["height"]
                    self.assertLessEqual(grown, note["lines"] * note["lineHeight"] + 8, (before, box))
                    self.assertEqual(cleared["message"], "", cleared)
                    self.assertEqual(after, before)

    def test_a_value_beyond_sense_is_limited_where_the_device_has_a_limit_and_kept_as_read_where_not(self):
        driver = self.driver()
        # The page's sweep is logarithmic; a linear one first.
        self.assertFalse(driver.ask("tick sweep.html|Logarithmic|off")["checked"])
        for view, label, node, typed, taken, message in BEYOND:
            with self.subTest(field=label, typed=typed):
                where = "%s|%s" % (view, label.replace(" ", "_"))
                before = driver.ask("field " + where)
                shown = driver.ask("entry %s|%s" % (where, typed))
                want = held_value({"value": before["value"]}) if taken is None else taken

                def answered():
                    shown.update(driver.ask("field " + where))
                    value = self.node(node) if node else held_value(shown)
                    return close(value, want) and shown["message"] == message
                self.assertTrue(wait_until(answered, timeout=20, interval=0.3), (want, shown))
                self.assertEqual(shown["errors"], [], shown)
                # What the field shows is the value held.
                if node:
                    self.assertTrue(close(held_value(shown), self.node(node)), (shown, self.node(node)))
        # A logarithmic sweep from -5 Hz starts at the word's smallest step:
        # its axis and cursors never reach femtohertz.
        self.assertTrue(driver.ask("tick sweep.html|Logarithmic|on")["checked"])
        shown = driver.ask("entry sweep.html|Start|-5")

        def logarithmic():
            shown.update(driver.ask("field sweep.html|Start"))
            return close(held_value(shown), STEP) and shown["message"] == (
                "-5 Hz is below the smallest start: 6.394885 \u00b5Hz set")
        self.assertTrue(wait_until(logarithmic, timeout=20, interval=0.3), shown)
        driver.ask("shot beyond-log-start")
        driver.ask("entry sweep.html|Start|1k")

    def test_a_change_made_elsewhere_is_never_blamed_on_the_entry(self):
        driver = self.driver()
        for view, label, node, typed, other, after, own in ELSEWHERE:
            with self.subTest(field=label, typed=typed, after=after):
                where = "%s|%s" % (view, label.replace(" ", "_"))
                driver.ask("field " + where)

                def elsewhere(node=node, other=other):
                    with self.kit.server.session() as s:
                        s.set_double(node, other, sync=True)
                # After the entry's set has gone (the page wrote a value
                # for the field): the other client's value is the last.
                shown = driver.ask("entry %s|%s" % (where, typed))
                timer = threading.Timer(after, elsewhere)
                began = time.monotonic()
                timer.start()
                self.addCleanup(timer.cancel)
                # Beyond the time the page once took a value for the answer:
                # a message speaks only of what the entry's own set left.
                while time.monotonic() - began < 6:
                    time.sleep(0.3)
                    shown = driver.ask("field " + where)
                    self.assertIn(shown["message"], ("", own), shown)
                timer.join()
                self.assertTrue(close(self.node(node), other), shown)
                # Once the other client's value is shown, nothing is said.
                self.assertTrue(wait_until(lambda: close(held_value(driver, where), other), timeout=10), shown)
                self.assertEqual(driver.ask("field " + where)["message"], "")

    def test_every_kind_of_field_speaks_only_of_its_own_answer(self):
        driver = self.driver()
        shot = True
        for view, label, node, typed, other, own in KINDS:
            for after in AFTER:
                with self.subTest(field=label, typed=typed, after=after):
                    where = "%s|%s" % (view, label.replace(" ", "_"))
                    driver.ask("field " + where)
                    # The value before is nowhere near the other client's.
                    driver.ask("entry %s|%s" % (where, "1" if node != FREQ else typed))

                    def elsewhere(node=node, other=other):
                        with self.kit.server.session() as s:
                            s.set_double(node, other, sync=True)
                    shown = driver.ask("entry %s|%s" % (where, typed.replace(" ", "_")))
                    timer = threading.Timer(after, elsewhere)
                    began = time.monotonic()
                    timer.start()
                    self.addCleanup(timer.cancel)
                    seen = set()
                    while time.monotonic() - began < after + 4:
                        shown = driver.ask("field " + where)
                        seen.add(shown["message"])
                        time.sleep(0.1)
                    timer.join()
                    # The other client's value is what the device holds now;
                    # nothing beside the field ever spoke of it.
                    self.assertTrue(close(self.node(node), other), (self.node(node), other))
                    self.assertTrue(seen <= {"", own}, (seen, shown))
                    if shot and after == 0.1 and node == PID_P:
                        driver.ask("shot kinds-local-elsewhere")
                        shot = False
        # A refusal under a PID term beside P: the field stays in its row.
        driver.ask("entry pid.html|I_(Ti)|abc")
        for size in ("1600x1000", "1280x800"):
            driver.ask("resize " + size)
            driver.ask("shot kinds-pid-message-" + size)

    def test_a_sweep_end_that_moves_the_other_says_so_where_the_user_typed(self):
        driver = self.driver()
        self.assertFalse(driver.ask("tick sweep.html|Logarithmic|off")["checked"])
        for typed_into, typed, other_field, message, other_message in ENDS:
            with self.subTest(field=typed_into, typed=typed):
                driver.ask("entry sweep.html|Start|1k")
                driver.ask("entry sweep.html|Stop|1M")
                self.assertTrue(wait_until(lambda: close(held_value(driver, "sweep.html|Start"), 1e3), timeout=10))
                shown = driver.ask("entry sweep.html|%s|%s" % (typed_into, typed))

                def said():
                    shown.update(driver.ask("field sweep.html|" + typed_into))
                    return shown["message"] == message
                self.assertTrue(wait_until(said, timeout=10, interval=0.3), shown)
                other = driver.ask("field sweep.html|" + other_field)
                self.assertEqual(other["message"], other_message, other)
                if message:
                    # The module's own adjustment, as it gives it.
                    self.assertTrue(held_value(other) < held_value(shown), (other, shown))
                    for size in ("1600x1000", "1280x800"):
                        driver.ask("resize " + size)
                        driver.ask("shot sweep-ends-moved-" + size)
                    self.assertEqual(driver.ask("field sweep.html|" + typed_into)["message"], message)
        driver.ask("entry sweep.html|Start|1k")
        driver.ask("entry sweep.html|Stop|1M")

    def test_every_integer_field_says_every_clamp_at_every_end(self):
        driver = self.driver()
        for view, label, node in INTEGER_FIELDS:
            for typed in INTEGER_ENDS:
                with self.subTest(field=label, typed=typed):
                    where = "%s|%s" % (view, label.replace(" ", "_"))
                    driver.ask("entry %s|%s" % (where, "7"))
                    shown = driver.ask("entry %s|%s" % (where, typed))
                    wanted = int(decimal.Decimal(typed))

                    def settled():
                        shown.update(driver.ask("field " + where))
                        held = self.node(node) if node else exact_int(shown)
                        if shown["refused"]:
                            return True
                        if held == wanted:
                            return shown["message"] == ""
                        return shown["message"].endswith(" %d set" % held)
                    self.assertTrue(wait_until(settled, timeout=20, interval=0.3), shown)
                    held = self.node(node) if node else exact_int(shown)
                    message = shown["message"]
                    if shown["refused"]:
                        # A refusal quotes what was typed, never the number it
                        # was made into.
                        self.assertIn(typed, message, shown)
                        self.assertNotIn("9223372036854775808", message, shown)
                    elif held != wanted:
                        # Said as the integer the device (or module) holds,
                        # on the side it lies.
                        self.assertTrue(message.startswith(typed + " is "), shown)
                        self.assertIn("below the smallest" if held > wanted else "above the largest", message)
                    self.assertEqual(shown["errors"], [], shown)
        driver.ask("shot integer-ends")

    def test_a_message_speaks_of_the_last_entry_only(self):
        driver = self.driver()
        for view, label, first, message in LAST_ENTRY:
            with self.subTest(field=label, typed=first):
                where = "%s|%s" % (view, label.replace(" ", "_"))
                shown = driver.ask("entry %s|%s" % (where, first))

                def said():
                    shown.update(driver.ask("field " + where))
                    return shown["message"] == message
                self.assertTrue(wait_until(said, timeout=20, interval=0.3), shown)
                # The text the field shows, typed again as it stands.
                again = driver.ask("entry %s|%s" % (where, shown["value"].replace(" ", "_")))

                def gone():
                    again.update(driver.ask("field " + where))
                    return again["message"] == ""
                self.assertTrue(wait_until(gone, timeout=20, interval=0.3), again)
                self.assertEqual(again["errors"], [], again)

    def test_a_box_that_takes_no_typing_says_how_it_is_filled(self):
        driver = self.driver()
        # The sweeper's Reference names the sweep picked for it: a name typed
        # or pasted changes nothing, and the box says how it is filled.
        for how in ("keys", "paste"):
            with self.subTest(how=how):
                shown = driver.ask("typeinto sweep.html|Reference|%s|my_reference" % how)
                self.assertEqual(shown["value"], "", shown)
                self.assertEqual(shown["message"],
                                 "Reference not set. Pick a sweep in History and press Use the picked sweep.", shown)
                self.assertTrue(shown["refused"], shown)
                self.assertEqual(shown["errors"], [], shown)
                # A view of its own for each: a message left by the last
                # entry says nothing of this one.
                driver.ask("closeview")

    def test_an_integer_beyond_its_node_is_the_nearest_end_and_said(self):
        driver = self.driver()
        views = {"Delay": "scope.html", "Harmonic": "glockin.html"}
        for label, node, typed, taken, message in INTEGERS:
            with self.subTest(field=label, typed=typed):
                where = "%s|%s" % (views[label], label)
                before = self.node(node)
                shown = driver.ask("entry %s|%s" % (where, typed)) if typed else driver.ask(
                    "entry %s|%s" % (where, "_"))
                want = before if taken is None else taken

                def answered():
                    shown.update(driver.ask("field " + where))
                    return self.node(node) == want and (message is None or shown["message"] == message)
                self.assertTrue(wait_until(answered, timeout=20, interval=0.3), (want, self.node(node), shown))
                self.assertEqual(shown["errors"], [], shown)


class NumericFields(Servers, unittest.TestCase):
    """Every shown numeric field of the views, each typed the same entries: a
    table of its own, long enough to run alone."""

    def test_every_numeric_field_holds_what_was_typed_or_says_what_it_holds(self):
        driver = self.driver()
        # The device paths the page names ("/dev0/...") are read back from
        # the data server; a session's or module's own value is the field's.
        rows = []
        for view in SWEEP_VIEWS:
            fields = driver.ask("fields " + view)["fields"]
            self.assertTrue(fields, view)
            for field in fields:
                rows.extend(self.sweep_field(driver, view, field))
            driver.ask("closeview")
        faults = [row for row in rows if row[-1]]
        self.assertEqual(faults, [], "\n".join(" | ".join(str(part) for part in row) for row in faults))

    def sweep_field(self, driver, view, field):
        label, path = field["label"], field["path"]
        where = "%s|#%s" % (view, field["id"])
        device = not path.startswith("/local/") and not path.startswith("/module/")
        integer = "int" in field["config"]
        first = driver.ask("field " + where)
        original = first["value"]
        unit = field["unit"]
        nonnegative = any(view == v and label.startswith(name) for v, name in NOT_NEGATIVE)
        nodes = [node for (v, name), node in NOT_NEGATIVE_NODES.items() if view == v and label.startswith(name)]
        rows = []
        wrong = "2 Hz" if unit == "V" else "2 V"
        for typed in SWEEP_ENTRIES + [wrong]:
            shown = driver.ask("entry %s|%s" % (where, typed.replace(" ", "_")))
            typed_value = None if typed == wrong else float(typed)
            state = {}

            def consistent():
                shown.update(driver.ask("field " + where))
                held = self.node(path) if device else held_value(shown)
                state.update(held=held, shown=dict(shown), fault=self.entry_fault(
                    shown, held, typed, typed_value, unit, label, integer, device, nonnegative))
                return state["fault"] == ""
            # A module writes a value back a step after the set: the
            # state is given time to be said; one never said stays a fault.
            wait_until(consistent, timeout=8, interval=0.3)
            for node in nodes:
                if not state["fault"] and self.node(node) < 0:
                    state["fault"] = "%s is %r on the device" % (node, self.node(node))
            rows.append((view, label, typed, state["held"], state["shown"]["value"], state["shown"]["message"],
                         state["fault"]))
            print("entries: %s" % " | ".join(str(part) for part in rows[-1]), flush=True)
        if original and not first["refused"]:
            driver.ask("entry %s|%s" % (where, original.replace(" ", "_")))
        return rows

    @staticmethod
    def entry_fault(shown, held, typed, value, unit, label, integer, device, nonnegative):
        """What is wrong with what an entry left, "" when nothing."""
        message = shown["message"]
        if shown["errors"]:
            return "page errors %s" % shown["errors"]
        if value is None:
            form = UNIT_FORMS.get(unit)
            said = ("%s is no %s." % (typed, form)) if form else ("%s has a unit: type a plain number." % typed)
            if message != "%s not set. %s" % (label, said):
                return "a wrong unit said as %r" % message
            return ""
        if isinstance(held, float) and math.isnan(held):
            return "the field shows no number"
        if nonnegative and held < 0:
            return "a negative value held"
        if held != 0 and not any(ch in "123456789" for ch in shown["value"].split(" ")[0]):
            return "a non-zero value shown as zero"
        if shown["refused"]:
            return "" if " not set" in message else "a refusal said as %r" % message
        # A value read from the field's text has its decimals; one from the
        # data server its single precision.
        rel = 1e-6 if device else 2e-3
        if integer:
            wanted = float(round(value)) if abs(value) < 1e18 else value
            if same(held, wanted, rel) or same(held, value, rel):
                return ""
        elif same(held, value, rel):
            return "" if message == "" else "a message for a value taken: %r" % message
        said = set_value(message)
        if said is None:
            return "a value changed in silence" if message == "" else "a change said as %r" % message
        if not same(said, held, 1e-3 if device else 2e-3):
            return "said %r but %r is held" % (message, held)
        return ""

def exact_int(shown):
    """The integer a field shows, exactly (held_value goes through a double)."""
    text = shown["value"].replace("\u2009", "").split(" ")[0]
    try:
        return int(text)
    except ValueError:
        return int(held_value(shown))


def held_value(driver, where=None):
    """The number a field shows, read with its prefix; `driver` may be the
    field's report itself."""
    text = driver["value"] if where is None else driver.ask("field " + where)["value"]
    number = text.replace("\u2009", "").split(" ")[0]
    prefixes = {"G": 1e9, "k": 1e3, "M": 1e6, "m": 1e-3, "\u00b5": 1e-6, "n": 1e-9, "p": 1e-12, "f": 1e-15,
                "a": 1e-18, "z": 1e-21}
    unit = text.split(" ")[1] if " " in text else ""
    scale = prefixes.get(unit[:1], 1.0) if len(unit) > 1 else 1.0
    try:
        return float(number) * scale
    except ValueError:
        return float("nan")


if __name__ == "__main__":
    main()
