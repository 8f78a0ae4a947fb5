"""Settings with a few values, shown as lists of names, in Chromium against
the shipped program: the real vqWebServer serving the shipped resources, a
data server on a loopback device address and the simulated device. In each
list every option is named (no bare code), an option a user picks reaches the
device as its code, and a code the device reports that the list does not
hold still shows, as itself, chosen. Usage words read as the names of what
uses the unit. The graphical lock-in's mixer draws no modulation, and so no
sideband's sign, for a demodulator that is a modulator's carrier; its layout
choice draws the blocks as narrow boxes or as wide diagrams at once."""

import os
import re
import unittest
import urllib.parse

from browser_common import BrowserServers, LineDriver, device_frequency, device_interface, save_layout
from web_common import main, wait_until

# The views, as the tabs of one row, and in each the lists a user picks from:
# field (its id after the tab's id), the device node it sets and a code the
# device may report that the list does not name (None: one above them all).
# The oscillators are numbered as their rows name them ("Oscillator" 1 … 4).
VIEWS = [
    ("lockin.html", [("demod0adcselect", "/dev0/demods/0/adcselect", None)]),
    ("glockin.html", [("oscselect", "/dev0/demods/0/oscselect", None), ("adcselect", "/dev0/demods/0/adcselect", 10)]),
    ("mod.html", [("sideband1input", "/dev0/mods/0/sidebands/1/inputselect", None)]),
    ("outpwa.html", [("inputselect", "/dev0/outputpwas/0/inputselect", None)]),
    # The arithmetic units know a demodulator's fifth signal by its channel
    # list alone.
    ("aucart.html", [("signal0", "/dev0/aucarts/0/ops/0/value", 4)]),
    ("pid.html", [("input", "/dev0/pids/0/input", None), ("output", "/dev0/pids/0/output", 6)]),
]
NUMBERED = {"oscselect"}
# Usage words shown as text, by view: none of them is a number.
USAGE = {"lockin.html": ["osc0usage"], "glockin.html": ["goscusage"]}
# What a view's mixer draws, by its text: the view's demodulator (the first)
# is the first modulator's carrier, with no sideband of its own.
MIXER = {"glockin.html": {"\u00d7": True, "Modulation": False, "+ sideband": False, "\u2212 sideband": False}}
# A view's layout choices and what each draws, by text: shown or not (the
# reference and the outputs; which input the signal input draws follows the
# list checked above).
LAYOUTS = {"glockin.html": [
    ("Always narrow", {"Osc": True, "\u223f Oscillator": False, "Out": True, "Signal outputs": False, "Aux": True,
                       "Aux outputs": False}),
    ("Always wide", {"Osc": False, "\u223f Oscillator": True, "Out": False, "Signal outputs": True, "Aux": False,
                     "Aux outputs": True}),
]}
NAMED = re.compile(r"^[A-Z][A-Za-z0-9 ,()]*$")


def layout():
    return ('<settings format="4"><uiSettings><columns><column><rows>'
            '<row><row_height>600</row_height><tabs>%s</tabs></row>'
            '</rows></column></columns></uiSettings></settings>'
            % "".join('<tab html-name="%s"><pages><page/></pages></tab>' % page for page, _ in VIEWS))


class ChoicesInBrowser(unittest.TestCase):

    def test_lists_name_their_codes_and_set_the_device(self):
        with BrowserServers([], fixtures=False, start_web=False) as kit:
            device_frequency(kit.server)  # connects the device
            interface = device_interface(kit.server)
            kit.start_web()
            save_layout(self, kit.web, os.path.dirname(kit.html), interface, layout(), "choicelayout")
            driver = LineDriver(kit.env, kit.node_modules, "check_choices.js",
                                [kit.base(), kit.evidence, "choicelayout", interface])
            try:
                with kit.server.session() as s:
                    def device(node):
                        return s.get(node).records[-1][1]

                    # The sideband's input is the user's to choose in the manual mode.
                    s.set_int("/dev0/mods/0/mode", 2)

                    for index, (page, fields) in enumerate(VIEWS):
                        driver.ask("view %d" % index)
                        for field, node, unknown in fields:
                            with self.subTest(page=page, field=field):
                                self.check_list(driver, s, device, field, node, unknown)
                        for field in USAGE.get(page, []):
                            shown = driver.ask("shown " + field)
                            self.assertEqual(shown["tag"], "span", shown)
                            self.assertRegex(shown["text"], NAMED, (page, shown))
                        for text, visible in MIXER.get(page, {}).items():
                            seen = driver.ask("visible " + urllib.parse.quote(text))
                            self.assertEqual(seen, {"count": 1, "visible": visible}, (page, text))
                        for choice, drawn in LAYOUTS.get(page, []):
                            driver.ask("choose mode=" + urllib.parse.quote(choice))
                            for text, visible in drawn.items():
                                seen = driver.ask("visible " + urllib.parse.quote(text))
                                self.assertEqual(seen, {"count": 1, "visible": visible}, (page, choice, text))
            finally:
                driver.close()

    def check_list(self, driver, session, device, field, node, unknown):
        shown = driver.ask("shown " + field)
        self.assertEqual(shown["tag"], "select", shown)
        labels = [option["label"] for option in shown["options"]]
        self.assertGreater(len(labels), 1, shown)
        for option in shown["options"]:
            self.assertNotEqual(option["label"], option["value"], shown)
            if field not in NUMBERED:
                self.assertRegex(option["label"], NAMED, shown)
        self.assertEqual(shown["chosen"]["value"], str(device(node)), shown)

        # A user picks another name: its code reaches the device.
        other = [o for o in shown["options"] if o["value"] != shown["chosen"]["value"]][-1]
        picked = driver.ask("choose %s=%s" % (field, urllib.parse.quote(other["label"])))
        self.assertEqual(picked["chosen"], other, picked)
        self.assertTrue(wait_until(lambda: device(node) == int(other["value"]), timeout=60), (node, device(node)))

        # A code the list lacks, as the device reports it, shows as itself.
        if unknown is None:
            unknown = max(int(o["value"]) for o in shown["options"]) + 3
        self.assertNotIn(str(unknown), [o["value"] for o in shown["options"]])
        session.set_int(node, unknown)
        self.assertTrue(wait_until(lambda: device(node) == unknown, timeout=60), (node, device(node)))
        seen = {}

        def shows():
            seen.update(driver.ask("shown " + field))
            return seen["chosen"] == {"value": str(unknown), "label": str(unknown)}
        self.assertTrue(wait_until(shows, timeout=60), (node, unknown, seen))
        # Picking a name again leaves the extra option behind, once the
        # device's answer is back on the page.
        driver.ask("choose %s=%s" % (field, urllib.parse.quote(other["label"])))
        self.assertTrue(wait_until(lambda: device(node) == int(other["value"]), timeout=60), (node, device(node)))
        again = {}

        def dropped():
            again.update(driver.ask("shown " + field))
            return [o["label"] for o in again["options"]] == labels
        self.assertTrue(wait_until(dropped, timeout=60), (node, labels, again))


if __name__ == "__main__":
    main()
