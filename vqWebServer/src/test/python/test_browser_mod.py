"""The modulation tab in Chromium against the shipped program: the real
vqWebServer serving the shipped resources, a data server on a loopback
device address and the simulated device. A carrier oscillator and a
sideband mode typed into the tab reach the device's modulator, the
sideband mode being editable only in the manual mode, the amplitude
labels and the peak-mode switch follow the modulation mode, and the
carrier filter typed as a time constant is shown as noise-equivalent and
3 dB bandwidth by the filter order's conversions."""

import os
import unittest

from browser_common import BrowserServers, LineDriver, device_frequency, device_interface, one_tab_layout, \
    save_layout
from web_common import main, wait_until

MOD = "/dev0/mods/0/"


class ModulationInBrowser(unittest.TestCase):

    def test_fields_reach_the_modulator_and_the_filter_changes_its_form(self):
        with BrowserServers([], fixtures=False, start_web=False) as kit:
            device_frequency(kit.server)  # connects the device
            interface = device_interface(kit.server)
            kit.start_web()
            save_layout(self, kit.web, os.path.dirname(kit.html), interface, one_tab_layout("mod.html"), "modlayout")
            driver = LineDriver(kit.env, kit.node_modules, "check_mod.js",
                                [kit.base(), kit.evidence, "modlayout", interface])
            try:
                with kit.server.session() as s:
                    def device(node):
                        return s.get(MOD + node).records[-1][1]

                    def reaches(node, value, tolerance=0):
                        return wait_until(lambda: abs(device(node) - value) <= tolerance, timeout=20)

                    driver.ask("type carrierosc 1")
                    self.assertTrue(reaches("carrier/oscselect", 1), device("carrier/oscselect"))
                    # The sideband modes are free only in the manual mode.
                    driver.ask("type mode 0")
                    self.assertTrue(reaches("mode", 0))
                    self.assertTrue(wait_until(lambda: driver.ask("readonly sideband0mode")["readonly"], timeout=20))
                    driver.ask("type mode 2")
                    self.assertTrue(reaches("mode", 2))
                    self.assertTrue(wait_until(lambda: not driver.ask("readonly sideband0mode")["readonly"],
                                               timeout=20))
                    driver.ask("type sideband0mode 2")
                    self.assertTrue(reaches("sidebands/0/mode", 2), device("sidebands/0/mode"))

                    # What the user reads above the amplitude fields, and the
                    # peak-mode switch that only frequency modulation shows.
                    for mode, first, second, switch in ((1, "Index", "Peak Dev (Hz)", True),
                                                        (0, "Modulation (V)", "Modulation (V)", False),
                                                        (2, "Amplitude (V)", "Amplitude (V)", False)):
                        driver.ask("type mode %d" % mode)
                        self.assertTrue(reaches("mode", mode))

                        def reads():
                            return (driver.ask("text sideband0label").get("text"),
                                    driver.ask("text sideband1label").get("text"),
                                    driver.ask("switch Enable FM Peak Mode").get("shown"),
                                    driver.ask("visible freqdevenable").get("visible"))
                        self.assertTrue(wait_until(lambda: reads() == (first, second, switch, switch), timeout=20),
                                        (mode, reads()))
                        driver.ask("shot mode%d" % mode)

                    # A 1 ms time constant at order 4, shown in the three forms.
                    # A bandwidth form converts all three filters of the
                    # modulator: each needs an order.
                    for part, node in (("carrier", "carrier"), ("sideband0", "sidebands/0"),
                                       ("sideband1", "sidebands/1")):
                        driver.ask("type %sorder 4" % part)
                        self.assertTrue(reaches(node + "/order", 4), node)
                    driver.ask("type tcbw 0")
                    driver.ask("type carriertc 0.001")
                    self.assertTrue(reaches("carrier/timeconstant", 0.001, 1e-9), device("carrier/timeconstant"))
                    for form, shown in ((1, 78.125), (2, 69.22912834498857), (0, 0.001)):
                        driver.ask("type tcbw %d" % form)
                        seen = {}

                        def shows():
                            seen.update(driver.ask("value carriertc"))
                            return abs(float(seen["value"]) - shown) <= 1e-4 * shown
                        self.assertTrue(wait_until(shows, timeout=20), (form, seen, shown))
                    self.assertAlmostEqual(device("carrier/timeconstant"), 0.001, delta=1e-9)
            finally:
                driver.close()


if __name__ == "__main__":
    main()
