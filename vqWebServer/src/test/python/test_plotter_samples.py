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
one that went away ("Client does not call in"); a demodulator another client
switches off and on leaves one pause in the trace, no placeholder, and is
drawn on after it. When the data server is
killed and started again on its port, the saved data keeps the samples
from before the kill: one gap, the time the data server was away, and
every sample on both sides of it. A signal changed for another of the same
node, at 1 kSa/s, keeps every sample; a plot emptied before the new signal
comes shows one hole, the time no signal held the node. A buffer typed
below one second is refused with the page's message, and the plotter keeps
its samples."""

import contextlib
import re
import signal
import time
import unittest

from browser_common import SESSION_START, one_tab_layout, requirement, resource_folder, returning_plotter, \
    save_layout, start_live
from web_common import main, program, wait_until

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


def requirements():
    """The simulated device, the shipped resources and the data server."""
    sim = vqsimdevice.binary()
    resources = requirement("VQ_HTTP_RESOURCES")
    data_server = requirement("VQ_DATASERVER")
    if not sim:
        raise unittest.SkipTest("VQ_SIMDEVICE is needed")
    return sim, resources, data_server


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

    def saved_text(self, plot):
        """The plotter's saved data, as the download link gives it."""
        reply = self.web.get("/download?action=savedata&id=%s&vqSessionId=%s" % (plot, self.token))
        self.test.assertEqual(reply.status, 200, reply.body[:300])
        return reply.body.decode(errors="replace")

    def saved_times(self, plot):
        """The plotter's saved samples' times (s), in the order written."""
        return [float(t) for t, _ in LINE.findall(self.saved_text(plot))]


class PlotterSamples(unittest.TestCase):

    def start_plotter(self, web, interface):
        """A page whose session shows the plotter layout, and the plot's id."""
        page = PollingPage(self, web)
        page.poll()
        replies = page.poll(START % interface)
        began = time.monotonic()
        while not PLOTTER.search(replies):
            self.assertLess(time.monotonic() - began, 60, "no plotter came: " + web.log_text()[-3000:])
            time.sleep(0.03)
            replies += page.poll()
        return page, PLOTTER.search(replies).group(1) + "p0"

    def live_plotter(self, stack, prefix):
        """The servers (closed with `stack`) with the device streaming at
        DEMOD_RATE, and a page whose session shows the plotter layout: the
        web server, the page and the plot's id."""
        sim, resources, data_server = requirements()
        folder, html, env = resource_folder(stack, resources, prefix)
        # A switched-off demodulator is left out of the records.
        _, self.data, web, interface = start_live(stack, sim, data_server, program(), html, env,
                                                  ["--demod-rate", str(int(DEMOD_RATE)), "--gate-demods", "1"],
                                                  enable=1, osc_freq=(20000.0,), input_wave=(0.5,), tc=0.001,
                                                  noise=1e-2)
        save_layout(self, web, folder, interface, one_tab_layout("plotter.html"), "plotterlayout")
        return (web,) + self.start_plotter(web, interface)

    def test_a_polling_page_keeps_every_sample_in_its_plotter(self):
        with contextlib.ExitStack() as stack:
            web, page, plot = self.live_plotter(stack, "vqweb-plottersamples-")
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
                    # Every sample one period of the stream after the one before it.
                    self.assertLess(max(widest), 1.5 * step, (widest, web.log_text()[-3000:]))
            # Another client switches the demodulator off and on: the plotter
            # draws on after the pause, and holds no placeholder for it.
            with self.data.session() as other:
                other.set_int("/dev0/demods/0/enable", 0, sync=True)
                self.poll_for(page, 0.5)
                other.set_int("/dev0/demods/0/enable", 1, sync=True)
            # Inside the plotter's window of 2 s, with the pause.
            self.poll_for(page, 0.8)
            text = page.saved_text(plot)
            times = [float(t) for t, _ in LINE.findall(text)]
            gaps = [i for i, (a, b) in enumerate(zip(times, times[1:])) if b - a > 1.5 * step]
            placeholders = [line for line in text.splitlines() if "nan" in line.lower()]
            drawn_after = len(times) - 1 - gaps[-1] if gaps else 0
            print("switched off and on by another client: pauses %s s, %d placeholder lines, %d samples after" % (
                [round(times[i + 1] - times[i], 3) for i in gaps], len(placeholders), drawn_after))
            self.assertEqual(len(gaps), 1, gaps)
            self.assertEqual(placeholders, [])
            self.assertGreater(drawn_after, DEMOD_RATE / 4, web.log_text()[-3000:])
            self.assertNotIn(ABSENT, web.log_text())

    @staticmethod
    def poll_for(page, seconds):
        ends = time.monotonic() + seconds
        while time.monotonic() < ends:
            page.poll()
            time.sleep(1.0 / PACES[0])

    def test_a_buffer_below_a_second_is_refused_and_the_plotter_keeps_its_samples(self):
        with contextlib.ExitStack() as stack:
            web, page, plot = self.live_plotter(stack, "vqweb-plotterbuffer-")
            self.assertTrue(wait_until(lambda: page.poll() and len(page.saved_times(plot)) >= 20, timeout=60),
                            web.log_text()[-3000:])
            for typed in ("0", "-5"):
                with self.subTest(buffer=typed):
                    refusal = "The buffer must hold at least 1 s: it stays at 10 s."
                    replies = [page.poll("?action=set&path=/local/buffersize&format=int&data=" + typed)]
                    self.assertTrue(wait_until(lambda: any(refusal in r for r in replies) or replies.append(page.poll()),
                                               timeout=30), replies[-1][-2000:])
                    page.poll("?action=set&path=/local/msgdialog/text&format=string&data=")
                    times = page.saved_times(plot)
                    self.assertGreaterEqual(len(times), 20, "the plotter lost its samples")
                    steps = [b - a for a, b in zip(times, times[1:])]
                    self.assertLess(max(steps), 1.5 / DEMOD_RATE)

    def test_the_saved_data_keeps_the_samples_from_before_a_data_server_restart(self):
        sim, resources, data_server = requirements()
        with contextlib.ExitStack() as stack:
            device, env, servers, server, web, interface = returning_plotter(
                self, stack, sim, data_server, resources, "vqweb-plotterreturn-", DEMOD_RATE)
            page, plot = self.start_plotter(web, interface)

            def poll_for(seconds):
                ends = time.monotonic() + seconds
                while time.monotonic() < ends:
                    page.poll()
                    time.sleep(1.0 / PACES[0])
            poll_for(3)
            self.assertGreater(len(page.saved_times(plot)), 2 * DEMOD_RATE)
            port = server.port
            server.proc.send_signal(signal.SIGKILL)
            server.proc.wait(timeout=30)
            server = servers.start(port)
            poll_for(0.5)

            def back():
                page.poll()
                return "answers again" in web.log_text()
            self.assertTrue(wait_until(back, timeout=60, interval=1.0 / PACES[0]), web.log_text()[-3000:])
            poll_for(2)
            times = page.saved_times(plot)
            steps = [b - a for a, b in zip(times, times[1:])]
            gaps = [(round(t, 3), round(s, 3)) for t, s in zip(times, steps) if s > 1.5 / DEMOD_RATE]
            self.assertEqual(len(gaps), 1, (gaps, times[:3], times[-3:], web.log_text()[-3000:]))
            before = [t for t in times if t <= gaps[0][0]]
            # The 3 s drawn before the kill, all of it (the window is 10 s).
            self.assertGreater(len(before), 2.5 * DEMOD_RATE, (gaps, len(before)))
            self.assertTrue(all(s > 0 for s in steps), "times out of order or twice")
            self.assertNotIn(ABSENT, web.log_text())

    def test_a_signal_changed_for_another_of_its_node_keeps_its_stream(self):
        """The tab's preset shows demodulator 1's X; R of the same node takes
        its place. Changed in one command, or added beside X before X goes,
        the plot holds the node's stream throughout: R's trace (its saved
        data) reaches back over the change with no sample missing. Emptied
        first, the plot lets go of the node until R comes: the trace keeps
        what came before, then a hole as long as the data server had no
        reason to send the node, then the live samples."""
        sim, resources, data_server = requirements()
        rate = 1000.0
        wait = 0.5
        x, r = "/dev0/demods/0/sample.X", "/dev0/demods/0/sample.R"
        # The commands of a change, one poll each, `wait` s apart, and the
        # holes R's trace shows afterwards.
        cases = (("in one command", [r], 0),
                 ("R added, then X dropped", [x + "," + r, r], 0),
                 ("emptied, then R added", ["", r], 1))
        with contextlib.ExitStack() as stack:
            folder, html, env = resource_folder(stack, resources, "vqweb-plotterswap-")
            _, _, web, interface = start_live(stack, sim, data_server, program(), html, env,
                                              ["--demod-rate", str(int(rate))], enable=1, osc_freq=(20000.0,),
                                              input_wave=(0.5,), tc=0.001, noise=1e-2)
            save_layout(self, web, folder, interface, one_tab_layout("plotter.html"), "plotterlayout")
            for name, commands, holes in cases:
                with self.subTest(name):
                    # A session of its own: no hand-over (10 s) within the case.
                    page, plot = self.start_plotter(web, interface)

                    def has(samples):
                        page.poll()
                        time.sleep(1.0 / PACES[0])
                        return len(page.saved_times(plot)) >= samples
                    # Half a second of X before the change.
                    self.assertTrue(wait_until(lambda: has(rate * wait), timeout=60), web.log_text()[-3000:])
                    for command in commands:
                        began = time.monotonic()
                        page.poll("?action=set&path=/local/%s/signalselect&format=string&data=%s" %
                                  (plot[:-2], command))
                        while time.monotonic() - began < wait:
                            page.poll()
                            time.sleep(1.0 / PACES[0])
                    # R's trace alone, the change well inside it.
                    self.assertTrue(wait_until(lambda: has(rate * (2 * wait + 1)), timeout=60),
                                    web.log_text()[-3000:])
                    times = page.saved_times(plot)
                    steps = [b - a for a, b in zip(times, times[1:])]
                    self.assertTrue(all(s > 0 for s in steps), "times out of order or twice: two traces")
                    gaps = [round(s, 3) for s in steps if s > 1.5 / rate]
                    self.assertEqual(len(gaps), holes, (gaps, len(times), web.log_text()[-3000:]))
                    # The hole lasts at least from the poll that emptied the
                    # plot to the one that brought R.
                    self.assertTrue(all(g > wait / 2 for g in gaps), gaps)
            self.assertNotIn(ABSENT, web.log_text())


if __name__ == "__main__":
    main()
