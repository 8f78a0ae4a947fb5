"""A plotter's trace holds every sample of the device while its page polls:
the real vqWebServer serving the shipped resources, a data server on a
loopback device address and the simulated device streaming demodulator 0
at 20 samples a second (a slow rate: the session thread waits for each
sample, so a poll answered during that wait is followed by a sample the
page has not drawn yet). A page of this script starts a session with a
plotter and polls it over AJAX as a page does, at 30 polls a second and at
2.5 a second (a page on a loaded machine), with the session's buffer
interval at 2 s, so that the session hands its polled data over and clears
it every 2 s. The plotter's saved data (its raw samples, as the download
link gives them), read again and again while it runs, shows no missing
sample in its window, and the web server never takes the polling page for
one that went away ("Client does not call in")."""

import contextlib
import re
import time
import unittest

from browser_common import SESSION_START, one_tab_layout, requirement, resource_folder, save_layout, start_live
from web_common import main, program

import vqsimdevice  # noqa: E402

DEMOD_RATE = 20.0
PLOTTER = re.compile(r'id="([^"]+)"[^>]*class="[^"]*\bvq-plotter\b')
LINE = re.compile(r"^\s*(-?\d+\.\d+)\D+?(-?\d+\.\d+)\s*$", re.M)
START = SESSION_START.replace("start&format=int&data=2", "start&format=int&data=1").replace(
    "?action=set&path=/local/sessiondialog/start",
    "?action=set&path=/local/seshdialog/selectedsetting&format=string&data=plotterlayout;"
    "?action=set&path=/local/sessiondialog/start")
# Polls a second: a page at the display rate, and one on a loaded machine.
PACES = (30.0, 2.5)
# Long enough for four hand-overs of 2 s each.
SPAN = 9.0
ABSENT = "Client does not call in"


class PollingPage:
    """One page of the shipped program: its session's token and its polls."""

    def __init__(self, test, web):
        self.test, self.web = test, web
        text = web.get("/").body.decode()
        start = text.index('data-vqsession="') + len('data-vqsession="')
        self.token = text[start:text.index('"', start)]

    def poll(self, commands=""):
        reply = self.web.request("POST", "/pollAJAX", headers=[("vqSessionId", self.token)],
                                 body=commands.encode(), timeout=60)
        self.test.assertEqual(reply.status, 200, reply.body[:300])
        return reply.body.decode()

    def saved_times(self, plot):
        """The plotter's saved samples' times (s), in the order written."""
        reply = self.web.get("/download?action=savedata&id=%s&vqSessionId=%s" % (plot, self.token))
        self.test.assertEqual(reply.status, 200, reply.body[:300])
        return [float(t) for t, _ in LINE.findall(reply.body.decode(errors="replace"))]


class PlotterSamples(unittest.TestCase):

    def test_a_polling_page_keeps_every_sample_in_its_plotter(self):
        sim = vqsimdevice.binary()
        resources = requirement("VQ_HTTP_RESOURCES")
        data_server = requirement("VQ_DATASERVER")
        if not sim:
            raise unittest.SkipTest("VQ_SIMDEVICE is needed")
        with contextlib.ExitStack() as stack:
            folder, html, env = resource_folder(stack, resources, "vqweb-plottersamples-")
            _, _, web, interface = start_live(stack, sim, data_server, program(), html, env,
                                              ["--demod-rate", str(int(DEMOD_RATE))], enable=1,
                                              osc_freq=(20000.0,), input_wave=(0.5,), tc=0.001, noise=1e-2)
            save_layout(self, web, folder, interface, one_tab_layout("plotter.html"), "plotterlayout")
            page = PollingPage(self, web)
            page.poll()
            replies = page.poll(START % interface)
            began = time.monotonic()
            while not PLOTTER.search(replies):
                self.assertLess(time.monotonic() - began, 60, "no plotter came: " + web.log_text()[-3000:])
                time.sleep(0.03)
                replies += page.poll()
            plot = PLOTTER.search(replies).group(1) + "p0"
            # Hand-overs (and the plotter's window) every 2 s.
            page.poll("?action=set&path=/local/buffersize&format=int&data=2")
            step = 1.0 / DEMOD_RATE
            for pace in PACES:
                with self.subTest(polls_a_second=pace):
                    downloads, widest = 0, []
                    ends = time.monotonic() + SPAN
                    next_download = time.monotonic() + 1.0
                    while time.monotonic() < ends:
                        page.poll()
                        if time.monotonic() >= next_download:
                            # Windows overlap: every moment is read twice.
                            next_download += 0.7
                            times = page.saved_times(plot)
                            if len(times) < 20:
                                continue
                            downloads += 1
                            steps = [b - a for a, b in zip(times, times[1:])]
                            widest.append(max(steps))
                            self.assertTrue(all(s > 0 for s in steps), "times out of order or twice")
                        time.sleep(1.0 / pace)
                    self.assertGreaterEqual(downloads, 8, web.log_text()[-3000:])
                    # Every sample 5 ms after the one before it.
                    self.assertLess(max(widest), 1.5 * step, (widest, web.log_text()[-3000:]))
            self.assertNotIn(ABSENT, web.log_text())


if __name__ == "__main__":
    main()
