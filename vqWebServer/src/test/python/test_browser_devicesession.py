"""Device sessions in a real browser: the shipped vqWebServer serves our own
start page (the start form and the places the session fills) from a copy of
the resource folder; a data server on a loopback device address with the
simulated device. The page starts the session from the form, or the
auto-start entry of "preferences.xml" starts it as the page opens; the
start's settings bring a tab with the device handler's fields. The footer comes with its indicators and the
device time ticks; 0 dBm typed sets about 0.3162 Vpk on the device and Vrms
rewrites the shown value; the 3 dB bandwidth view rewrites the filter values
and a typed bandwidth sets the device's time constant; a signal input's unit
text raises the unit-change pulse for one poll. A demodulator recorded for
12 s gives MAT files that scipy reads and CSV files that the csv module and
xml.etree read, without a gap; a settings file saved from the page restores
the output amplitude changed after the save."""

import json
import math
import os
import shutil
import subprocess
import unittest

from browser_common import BROWSER_DIR, BrowserServers, device_frequency
from web_common import HERE, main, wait_until

READER = os.path.join(HERE, "..", "..", "..", "..", "vqInterface", "vqCore", "files", "src", "test", "scripts",
                      "read_recording.py")
# The reader's own interpreter, which has scipy.
READER_PYTHON = "/usr/bin/python3"
DEMOD = "/dev0/demods/0/sample"
# The simulated device streams an enabled demodulator at its own record rate
# (vqSimDevice --demod-rate), whatever the rate node says.
RATE = 1000.0
# What the session start loads ("default_ui"): a layout whose one tab is the
# check's page of device fields.
LAYOUT = ('<settings format="4"><uiSettings><columns><column><rows><row><row_height>400</row_height><tabs>'
          '<tab html-name="devicetab.html"><pages><page/></pages></tab></tabs></row></rows></column></columns>'
          '</uiSettings></settings>')
PREFERENCES = ('<preferences><themeindex themename="">0</themeindex><printthemeindex themename="">0</printthemeindex>'
               '<gridstyle>0</gridstyle><dynamictabs>1</dynamictabs><glockinmode>0</glockinmode>'
               '<logformat>1</logformat><csvdelimiter>1</csvdelimiter><showplotshortcuts>0</showplotshortcuts>'
               '<autostart device="dev0" interface="1GbE">1</autostart></preferences>')
FORM = {"start": "form", "device": "DEV0", "interface": "1GbE"}
AUTO = {"start": "auto"}


def filter_factor(order):
    """Time constant times 3 dB bandwidth times 2 pi for a cascade of `order`
    first-order filters."""
    return math.sqrt(2.0 ** (1.0 / order) - 1.0)


def reader(*args):
    run = subprocess.run([READER_PYTHON, READER] + list(args), capture_output=True, text=True, timeout=120)
    if run.returncode != 0:
        raise AssertionError("the reader failed: " + run.stderr)
    return run.stdout.splitlines()


def closed_in(top, sub):
    """Whether structure.xml of `top` describes a node in its folder `sub`."""
    try:
        return any(line.split()[0] == sub for line in reader("nodes", top) if line.strip())
    except AssertionError:  # not written yet
        return False


class DeviceSessionCheck(unittest.TestCase):

    @classmethod
    def setUpClass(cls):
        probe = subprocess.run([READER_PYTHON, "-c", "import scipy.io"], capture_output=True)
        if probe.returncode != 0:
            raise unittest.SkipTest("%s has no scipy (tools/deps.sh installs it)" % READER_PYTHON)
        cls.kit = BrowserServers([], fixtures=False)
        cls.kit.__enter__()
        cls.addClassCleanup(cls.kit.__exit__, None, None, None)
        html = cls.kit.html
        # Sessions read their page and settings when they start.
        shutil.copy(os.path.join(BROWSER_DIR, "devicestart.xhtml"), os.path.join(html, "index.html"))
        shutil.copy(os.path.join(BROWSER_DIR, "devicetab.html"), html)
        cls.settings = os.path.join(html, "setting")
        os.makedirs(cls.settings, exist_ok=True)
        with open(os.path.join(cls.settings, "default_ui.xml"), "w") as out:
            out.write(LAYOUT)
        device_frequency(cls.kit.server)

    def drive(self, case, argument):
        return self.kit.drive(self, "check_devicesession.js", self.kit.base(), self.kit.evidence, case,
                              json.dumps(argument))

    def device(self, path):
        with self.kit.server.session() as s:
            return s.get(path).records[-1][1]

    def assertFooter(self, started, form=True):
        if form:
            # No footer and no device fields until the start.
            self.assertEqual(started["before"], {"footers": 0, "tab": False})
        else:
            self.assertEqual(started["chosen"], "", "the auto-start entry starts without a choice")
        self.assertEqual(started["footers"], 1)
        self.assertEqual(started["footerDevice"], "dev0")
        times = [int(t) for t in started["times"]]
        self.assertEqual(times, sorted(times), "the device time runs forward")
        self.assertEqual(len(set(times)), len(times))
        self.assertEqual(started["indicators"], {"ftclkfail": "0", "ftpackageloss": "0", "ftsampleloss": "0",
                                                 "ftcalfail": "0"})

    def test_units_and_filters_from_the_form(self):
        with self.kit.server.session() as s:
            s.set_double("/dev0/sigouts/0/amplitudes/1", 0.5)
            for demod, (tc, order) in enumerate([(0.01, 1), (0.002, 3)]):
                s.set_int("/dev0/demods/%d/order" % demod, order)
                s.set_double("/dev0/demods/%d/timeconstant" % demod, tc)
        shown = self.drive("units", dict(FORM, bandwidth="50", unit="Pa"))
        self.assertFooter(shown["started"])
        # 0 dBm into 50 ohm: 1 mW, 0.2236 Vrms, 0.3162 Vpk; shown as the
        # device's single-precision value comes back.
        self.assertAlmostEqual(float(shown["dBm"]), 0.0, delta=1e-5)
        self.assertAlmostEqual(self.device("/dev0/sigouts/0/amplitudes/1"), math.sqrt(0.1), delta=1e-4)
        self.assertAlmostEqual(float(shown["vrms"]), math.sqrt(0.05), delta=1e-4)
        # The time constants (the device keeps single precision), then each
        # as its 3 dB bandwidth.
        shown_tcs = [float(v) for v in shown["timeConstants"]]
        for value, tc in zip(shown_tcs, (0.01, 0.002)):
            self.assertAlmostEqual(value, tc, delta=1e-7 * tc)
        for value, tc, order in zip(shown["bandwidths"], shown_tcs, (1, 3)):
            self.assertAlmostEqual(float(value), filter_factor(order) / (2 * math.pi * tc), delta=1e-9 * float(value))
        self.assertAlmostEqual(float(shown["typedBandwidth"]), 50.0, delta=1e-5)
        self.assertAlmostEqual(self.device("/dev0/demods/0/timeconstant"), 1.0 / (2 * math.pi * 50.0), delta=1e-9)
        # The pulse: one reply shows it set, the next one cleared again.
        pulse = shown["unitchange"]
        self.assertEqual(pulse.count("1"), 1, pulse)
        self.assertEqual(pulse[pulse.index("1") + 1], "0", pulse)
        self.assertEqual(shown["siginunit"], "Pa")

    def test_recording_by_the_auto_start(self):
        with open(os.path.join(self.settings, "preferences.xml"), "w") as out:
            out.write(PREFERENCES)
        with self.kit.server.session() as s:
            s.set_int("/dev0/demods/0/enable", 1)
        step = self.device("/dev0/clockbase") / RATE
        try:
            shown = self.drive("record", dict(AUTO, node=DEMOD, seconds=12, csvSeconds=4, delimiter=";"))
        finally:
            os.remove(os.path.join(self.settings, "preferences.xml"))
        self.assertFooter(shown["started"], form=False)
        mat, csv = shown["recordings"]
        # The files are complete once the last recording is closed: the save
        # engine writes in order, and a closed CSV recording is described in
        # structure.xml.
        top, sub = os.path.split(csv["folder"])
        self.assertTrue(wait_until(lambda: closed_in(top, sub), timeout=60, interval=0.5),
                        "the CSV recording in %s was never closed; web server log:\n%s"
                        % (csv["folder"], self.kit.web.log_text()[-6000:]))

        folder = mat["folder"]
        self.assertEqual(os.path.basename(folder), "stream_000")
        files = sorted(name for name in os.listdir(folder) if name.endswith(".mat"))
        self.assertEqual(files[0], "stream_00000.mat")
        stamps = []
        for name in files:
            stamps += [int(t) for t in reader("mat", os.path.join(folder, name), DEMOD)[0].split()]
        self.assertContinuous(stamps, step)
        self.assertAlmostEqual(len(stamps), RATE * mat["ms"] / 1000.0, delta=0.1 * RATE * mat["ms"] / 1000.0)

        self.assertNotEqual(sub, "stream_000", "a new format, a new folder")
        lines = [line.split() for line in reader("csv", top, ";")]
        described = [line for line in lines if line[0] == sub]
        self.assertEqual([line[1] for line in described], [DEMOD], lines)
        stamps = [int(t) for t in described[0][2:]]
        self.assertContinuous(stamps, step)
        self.assertAlmostEqual(len(stamps), RATE * csv["ms"] / 1000.0, delta=0.25 * RATE * csv["ms"] / 1000.0)

    def assertContinuous(self, stamps, step):
        self.assertGreater(len(stamps), 2)
        steps = [b - a for a, b in zip(stamps, stamps[1:])]
        self.assertTrue(all(abs(d - step) <= 1e-3 * step for d in steps),
                        "gaps or repeats: %s" % sorted(set(steps))[:10])

    def test_settings_saved_from_the_page_restore_a_changed_setting(self):
        with self.kit.server.session() as s:
            s.set_double("/dev0/sigouts/0/amplitudes/1", 0.25)
        shown = self.drive("settings", dict(FORM, name="pagesave", changed="0.125"))
        self.assertFooter(shown["started"])
        self.assertEqual(float(shown["saved"]), 0.25)
        self.assertEqual(float(shown["changed"]), 0.125)
        self.assertEqual(float(shown["restored"]), 0.25)
        self.assertEqual(self.device("/dev0/sigouts/0/amplitudes/1"), 0.25)
        with open(os.path.join(self.settings, "pagesave.xml")) as saved:
            self.assertIn("deviceSettings", saved.read())
        saving = shown["saving"]
        print("a settings save from the page: %.1f s, %d replies, longest time between replies %.0f ms"
              % (saving["ms"] / 1000.0, saving["replies"], saving["longestGapMs"]))


if __name__ == "__main__":
    main()
