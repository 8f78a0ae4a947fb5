"""The lock-in and aux output tabs of the shipped pages in Chromium against
the shipped program: the real vqWebServer, a data server on a loopback
device address and the simulated device. A session starts with a saved
layout holding both tabs. A time constant typed into the lock-in tab
reaches the device's demodulator, and the bandwidth field shows its 3 dB
bandwidth for the filter order; a PID output picked as the aux output's signal
reaches the device and the units of pre-offset and scale follow it; once another client enables PLL 1
on oscillator 1, the page shows that oscillator's frequency read-only."""

import math
import os
import unittest

from browser_common import BrowserServers, device_frequency
from web_common import main, wait_until

START = ("?action=set&path=/local/seshdialog/selecteddevice&format=string&data=dev0;"
         "?action=set&path=/local/seshdialog/selectedinterface&format=string&data=%s;"
         "?action=set&path=/local/sessiondialog/start&format=int&data=2")
SAVE = ("?action=set&path=/local/settingsfile&format=string&data=probe;"
        "?action=set&path=/local/settingssave&format=bool&data=1")
LAYOUT = ('<settings format="4"><uiSettings><columns><column><rows>'
          '<row><row_height>900</row_height><tabs><tab html-name="lockin.html"><pages><page/></pages></tab>'
          '</tabs></row>'
          '<row><row_height>600</row_height><tabs><tab html-name="aux.html"><pages><page/></pages></tab>'
          '</tabs></row>'
          '</rows></column></columns></uiSettings></settings>')
TIME_CONSTANT = 0.0123


def bandwidth_3db(time_constant, order):
    """The -3 dB frequency of `order` equal first-order low passes."""
    return math.sqrt(2.0 ** (1.0 / order) - 1.0) / (2.0 * math.pi * time_constant)


class ShippedPage(BrowserServers):
    def web_server_args(self):
        return ["--server-port", str(self.server.port)]


class TabsCheck(unittest.TestCase):

    def test_lockin_and_aux_tabs(self):
        with ShippedPage([], fixtures=False) as kit:
            device_frequency(kit.server)
            with kit.server.session() as s:
                interface = s.get("/vq/devices/dev0/interfaces").records[-1][1].decode().split(",")[0]
                s.set_int("/dev0/plls/0/enable", 0)
                # PID 1 drives oscillator 1's frequency: its output is in Hz.
                s.set_int("/dev0/pids/0/output", 2)
                s.set_int("/dev0/auxouts/0/outputselect", -1)
            # The session's settings folder, found through a save of its own,
            # receives the layout.
            text = kit.web.get("/").body.decode()
            start = text.index('data-vqsession="') + len('data-vqsession="')
            token = text[start:text.index('"', start)]

            def poll(commands=""):
                return kit.web.request("POST", "/pollAJAX", headers=[("vqSessionId", token)],
                                       body=commands.encode()).body.decode()
            poll()
            poll(START % interface)
            home = os.path.dirname(kit.html)

            def saved():
                return [os.path.join(top, "probe.xml") for top, _, names in os.walk(home) if "probe.xml" in names]
            self.assertTrue(wait_until(lambda: poll(SAVE) is not None and saved(), timeout=30, interval=0.5),
                            kit.web.log_text()[-3000:])
            with open(os.path.join(os.path.dirname(saved()[0]), "tablayout.xml"), "w") as out:
                out.write(LAYOUT)

            # The simulated device keeps no PID mode, so the loop that takes the
            # oscillator over here is its PLL.
            def pll_drives_oscillator():
                with kit.server.session() as other:
                    other.set_int("/dev0/plls/0/oscselect", 0)
                    other.set_int("/dev0/plls/0/enable", 1)

            shown = kit.drive_around(self, pll_drives_oscillator, "check_tabs.js", kit.base(), kit.evidence,
                                     "tablayout", interface, repr(TIME_CONSTANT))
            with kit.server.session() as s:
                held = s.get("/dev0/demods/0/timeconstant").records[-1][1]
                signal = s.get("/dev0/auxouts/0/outputselect").records[-1][1]
            # The device keeps the nearest time constant it can; the page
            # shows what it keeps.
            self.assertAlmostEqual(held, TIME_CONSTANT, delta=0.05 * TIME_CONSTANT)
            self.assertAlmostEqual(float(shown["filter"]["timeConstant"]), held, delta=1e-6 * held)
            order = int(shown["filter"]["order"])
            self.assertAlmostEqual(float(shown["filter"]["bandwidth"]), bandwidth_3db(held, order),
                                   delta=1e-4 * bandwidth_3db(held, order))
            self.assertEqual(signal, 5)
            self.assertEqual((shown["units"]["preoffset"], shown["units"]["scale"]), ("Hz", "V/Hz"), shown["units"])
            self.assertTrue(shown["writableBefore"])
            self.assertTrue(shown["lockedAfter"])
            self.assertEqual(shown["lost"], "")
            self.assertFalse([line for line in shown["console"] if "error" in line.lower()], shown["console"])


if __name__ == "__main__":
    main()
