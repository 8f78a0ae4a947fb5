"""A plotter, a scope and a continuous sweep in Chromium whose data server
stalls and returns: the real vqWebServer serving the shipped resources, a
data server on a loopback device address and the simulated device
streaming demodulator 0 and scope shots of oscillator 0's sine. Another
client of the data server switches the scope off and on, and the page's
user switches the Scope's Run off and on, once with a short stall of the
data server right after: each time every view draws again in the same
session. The data server is then stopped for 5 s (SIGSTOP) and continued,
then killed and started again on its port, twice; after each return every
view draws again (the sweep running all along goes on by itself), the
plotter's trace holds every sample from the return on (no gap in the drawn
trace) and still shows what it drew before the kill, and the web server
never takes the polling page for one gone away. The data server started
again is not told to connect the device: the session does, once the data
server has found it. The page polls over its WebSocket, as a user's
does."""

import contextlib
import glob
import os
import signal
import time
import unittest

from browser_common import LineDriver, drawn_since as views_drawn_since, live_requirements, recorded_stamps, \
    resource_folder, returning_device, returning_plotter, returning_views, rows_layout, save_layout, start_returning
from web_common import main, wait_until

import vqsimdevice  # noqa: E402


DEMOD_RATE = 200.0
# The views come back within this of the data server's return; the goal is
# 2 s, the bound leaves room for a loaded machine and is printed for the
# record.
RETURN_BOUND = 20.0
# A stall of the data server right after the Scope's Run off and on: as
# short as still holds back a shot.
STALL_AFTER_RUN = 0.5
LAYOUT = ('<settings format="4"><uiSettings><columns><column><rows>'
          '<row><row_height>400</row_height><tabs><tab html-name="plotter.html"><pages><page/></pages></tab></tabs>'
          '</row><row><row_height>400</row_height><tabs><tab html-name="scope.html"><pages><page/></pages></tab>'
          '</tabs></row><row><row_height>500</row_height><tabs><tab html-name="sweep.html"><pages><page/></pages>'
          '</tab></tabs></row></rows></column></columns></uiSettings></settings>')
VIEWS = ("plotter", "scope", "sweep")


class ViewsComeBack(unittest.TestCase):

    def test_views_draw_again_after_a_stalled_and_a_restarted_data_server(self):
        with contextlib.ExitStack() as stack:
            driver, servers, server, web = returning_views(self, stack, LAYOUT, "vqweb-return-", DEMOD_RATE)

            def logs():
                return "web server:\n%s\ndata server:\n%s" % (web.log_text()[-3000:], servers.logs()[-2000:])

            def drawn_since(moment):
                """Per view, the first change the page drew after `moment`
                (epoch s), once every view has drawn twice since."""
                found = views_drawn_since(driver, VIEWS, moment, RETURN_BOUND + 40)
                self.assertEqual(len(found), len(VIEWS), "views drawn again after the return: %r\n%s" % (found, logs()))
                return found

            started = time.time()
            drawn_since(started)
            self.assert_no_gap_after(driver, started, logs)

            def report(what, delays):
                print("drawn again after %s: %s" % (what, ", ".join("%s %.2f s" % (view, delays[view])
                                                                    for view in VIEWS)))
                for view, delay in delays.items():
                    self.assertLess(delay, RETURN_BOUND, (what, view, delays, logs()))
                # The header, which said the device sent nothing, says
                # "Connected" again.
                self.assertTrue(wait_until(lambda: driver.ask("changes")["badge"] == "Connected", timeout=30,
                                           interval=0.2), (what, logs()))

            # Another client of the data server switches the scope off and
            # on: the Scope draws again in the same session, and the page
            # says nothing of a loss.
            before = driver.ask("changes")
            with server.session() as other:
                other.set_int("/dev0/scopes/0/enable", 0, sync=True)
                time.sleep(0.3)
                other.set_int("/dev0/scopes/0/enable", 1, sync=True)
            report("the scope switched off and on by another client", drawn_since(time.time()))
            after = driver.ask("changes")
            self.assertEqual((after["token"], after["lost"]), (before["token"], before["lost"]), logs())
            self.assertNotRegex(after["message"], "(?i)lost|loss", logs())

            # The page's own user switches the Scope's Run off and on: the
            # device's scope stops and starts again through the session, the
            # Scope draws again in the same session and the page says nothing
            # of a loss; a short stall of the data server right after is
            # lived through as any stall.
            with server.session() as other:
                def scope_enable():
                    return other.get("/dev0/scopes/0/enable").records[-1][1]
                for run, enable in ((0, 0), (1, 1)):
                    driver.ask("set scope,run,bool,%d" % run)
                    self.assertTrue(wait_until(lambda: scope_enable() == enable, timeout=30, interval=0.05),
                                    (run, logs()))
            report("the Scope's Run off and on", drawn_since(time.time()))
            after = driver.ask("changes")
            self.assertEqual((after["token"], after["lost"]), (before["token"], before["lost"]), logs())
            self.assertNotRegex(after["message"], "(?i)lost|loss", logs())
            driver.ask("set scope,run,bool,0")
            driver.ask("set scope,run,bool,1")
            os.kill(server.proc.pid, signal.SIGSTOP)
            try:
                time.sleep(STALL_AFTER_RUN)
            finally:
                os.kill(server.proc.pid, signal.SIGCONT)
            report("a stall right after the Scope's Run off and on", drawn_since(time.time()))
            after = driver.ask("changes")
            self.assertEqual((after["token"], after["lost"]), (before["token"], before["lost"]), logs())

            # Twice: what the first return leaves behind must not keep the
            # views from coming back the second time.
            for cycle in (1, 2):
                # Stopped for 5 s, then continued.
                os.kill(server.proc.pid, signal.SIGSTOP)
                try:
                    time.sleep(5)
                finally:
                    os.kill(server.proc.pid, signal.SIGCONT)
                continued = time.time()
                report("SIGCONT %d" % cycle, drawn_since(continued))
                self.assert_no_gap_after(driver, continued, logs)

                # Killed and started again on its port.
                port = server.port
                killed = time.time()
                server.proc.send_signal(signal.SIGKILL)
                server.proc.wait(timeout=30)
                self.assertTrue(wait_until(lambda: "not reachable" in driver.ask("changes")["message"], timeout=30),
                                logs())
                server = servers.start(port)
                restarted = time.time()
                report("restart %d" % cycle, drawn_since(restarted))
                # The trace drawn before the kill stays in the plotter's
                # window beside the new samples (newest at 0 s).
                trace = driver.ask("trace")
                back = time.time() - killed
                if back < 8:
                    self.assertLess(min(trace["times"]), -back, (back, trace["span"], logs()))
                self.assertIn("answers again", driver.ask("changes")["message"])
                self.assert_no_gap_after(driver, restarted, logs)
            # The page polled all along, through the stalls and restarts too:
            # its buffers were never cleared as those of a page gone away.
            self.assertNotIn("Client does not call in", web.log_text(), logs())

    def assert_no_gap_after(self, driver, moment, logs):
        """The plotter's trace, once it reaches 3 s past `moment`, has no gap
        wider than a few samples in its newest 3 s."""
        seen = {}

        def long_enough():
            seen.update(driver.ask("trace"))
            times = seen["times"]
            return len(times) > 10 and time.time() - moment > 3.5 and times[-1] - times[0] > 3
        self.assertTrue(wait_until(long_enough, timeout=60, interval=0.5), (seen.get("span"), logs()))
        times = seen["times"]
        newest = [t for t in times if t >= times[-1] - 3]
        # An envelope draws two points a column.
        columns = sorted(set(round(t, 6) for t in newest))
        steps = sorted(b - a for a, b in zip(columns, columns[1:]))
        widest = steps[-1]
        # The drawing decimates the samples to a step of its own, the same
        # all along a trace without holes.
        allowed = max(5 / DEMOD_RATE, 1.5 * steps[len(steps) // 2])
        self.assertLessEqual(widest, allowed, (widest, allowed, seen["span"], logs()))


# What the device dialog says of a start its data server does not answer.
START_WAITS = "The data server does not answer: the start goes on once it answers."


# A plotter, a scope and a row for a sweeper its user opens later.
LATE_LAYOUT = rows_layout([["plotter.html"], ["scope.html"], ["aux.html"]], 450)


class StartWhileTheDataServerIsAway(unittest.TestCase):
    """A page on its device dialog whose user picks the layout of a plotter
    and a scope and clicks "Start with UI settings" while the data server
    does not answer: stopped (SIGSTOP) until the start's request has timed
    out, or killed and then started again on its port. The dialog says that
    the start goes on once the data server answers, and once it does the
    session starts by itself: the plotter draws, and so do the scope and a
    sweeper the user then opens from the "+" menu, once run. The scope's and
    the sweeper's pages, which have no plot math panel or no operation list,
    log no exception."""

    def test_a_start_clicked_while_the_data_server_is_away_goes_on_once_it_answers(self):
        node_modules, resources, sim, data_server = live_requirements()
        evidence = os.environ.get("VQ_BROWSER_EVIDENCE", "/tmp")
        with contextlib.ExitStack() as stack:
            home, html, env = resource_folder(stack, resources, "vqweb-late-")
            device = returning_device(stack, sim, DEMOD_RATE)
            servers, server, web, interface = start_returning(stack, data_server, device, env, html)
            save_layout(self, web, home, interface, LATE_LAYOUT, "latelayout")
            for case in ("stopped", "restarted"):
                with self.subTest(case), LineDriver(env, node_modules, "check_return.js",
                                                    ["http://127.0.0.1:%d" % web.port, evidence, "latelayout",
                                                     interface, "later"]) as driver:
                    server = self.start_while_away(case, driver, servers, server, web)

    def start_while_away(self, case, driver, servers, server, web):
        def logs():
            return "web server:\n%s\ndata server:\n%s" % (web.log_text()[-4000:], servers.logs()[-2000:])

        # Answered once the dialog lists the device and the layout is picked.
        self.assertTrue(driver.ask("dialog")["open"])
        port = server.port
        if case == "stopped":
            os.kill(server.proc.pid, signal.SIGSTOP)
        else:
            server.proc.send_signal(signal.SIGKILL)
            server.proc.wait(timeout=30)
        try:
            driver.ask("start")
            shown = {}

            def waits():
                shown.update(driver.ask("dialog"))
                return START_WAITS in shown["message"]
            self.assertTrue(wait_until(waits, timeout=30, interval=0.2), (case, shown, logs()))
            self.assertTrue(shown["open"], shown)
        finally:
            if case == "stopped":
                os.kill(server.proc.pid, signal.SIGCONT)
            else:
                server = servers.start(port)
        back = time.time()
        views = driver.ask("views sweep")
        views_in = time.time() - back
        driver.ask("set scope,run,bool,1")
        driver.ask("set sweep,run,bool,1")
        delays = views_drawn_since(driver, VIEWS, back, RETURN_BOUND + 40)
        print("start clicked while the data server was %s: views there %.2f s, drawn %s after its return" % (
            case, views_in, ", ".join("%s %.2f s" % (view, delays[view]) for view in VIEWS if view in delays)))
        self.assertEqual(sorted(delays), sorted(VIEWS), (case, delays, views, logs()))
        self.assertFalse(driver.ask("dialog")["open"])
        self.assertNotIn("Caught exception", web.log_text(), logs())
        return server


DEMOD = "/dev0/demods/0/sample"
# How long the device is away, as in a lab whose instrument is switched off
# and on again.
ABSENCE = 5.0


class DeviceComesBack(unittest.TestCase):
    """A plotter, a running scope and a CSV recording of demodulator 0 whose
    device is killed and started again 5 s later on its address: the session
    waits for it ("No device data" meanwhile, the page saying so), and once
    the data server lists the device again the views draw again and the
    recording goes on in the same session's folder, its files holding every
    sample of the returned device, without a reload. Prints how much of the
    recording the device's absence cost."""

    def test_views_and_recording_come_back_with_the_device(self):
        node_modules, resources, sim, data_server = live_requirements()
        evidence = os.environ.get("VQ_BROWSER_EVIDENCE", "/tmp")
        args = ["--demod-rate", str(int(DEMOD_RATE)), "--scope-interval-ms", "50"]
        model = dict(enable=1, osc_freq=(20000.0,), input_wave=(0.5,), tc=0.001, noise=1e-2)
        with contextlib.ExitStack() as stack:
            home, html, env = resource_folder(stack, resources, "vqweb-device-")
            first_start = time.time()
            device = stack.enter_context(vqsimdevice.SimDevice(sim, args, **model))
            # The data server connects the device again by itself, as a
            # Python client sees it.
            servers, server, web, interface = start_returning(stack, data_server, device, env, html,
                                                              server_args=["--device-serial", "dev0"])
            with server.session() as s:
                clock = s.get("/dev0/clockbase").records[-1][1]
            # The sweeper of the layout stays idle.
            save_layout(self, web, home, interface, LAYOUT, "devicelayout")
            driver = LineDriver(env, node_modules, "check_return.js",
                                ["http://127.0.0.1:%d" % web.port, evidence, "devicelayout", interface])
            stack.callback(driver.close)

            def logs():
                return "web server:\n%s\ndata server:\n%s" % (web.log_text()[-4000:], servers.logs()[-2000:])

            def drawn_since(moment, timeout):
                """Per view, how long after `moment` (epoch s) the page first
                drew it, once each view has drawn twice since."""
                found = {}

                def both():
                    seen = driver.ask("changes")["seen"]
                    after = {view: [t / 1000.0 for t in times if t / 1000.0 > moment]
                             for view, times in seen.items() if view in ("plotter", "scope")}
                    found.update({view: times[0] - moment for view, times in after.items() if len(times) >= 2})
                    return len(found) == 2
                wait_until(both, timeout=timeout, interval=0.2)
                return found

            driver.ask("set scope,run,bool,1")
            for command in ("/local/fileformat,int,1", "/local/csvdelimiter,string,;", "/local/buffersize,int,1",
                            "/local/streamingnodes,string," + DEMOD, "/local/streaming,bool,1"):
                driver.ask("local " + command)
            self.assertEqual(len(drawn_since(time.time(), RETURN_BOUND + 40)), 2, logs())
            self.assertTrue(wait_until(lambda: recorded_stamps(home), timeout=60, interval=0.5),
                            (driver.ask("changes")["recording"], logs()))
            before = driver.ask("changes")
            # The device has run for longer than the bound: a view that waits
            # for the new clock to pass where the old one stopped would draw
            # again only after the bound.
            time.sleep(max(0.0, first_start + RETURN_BOUND + 15 - time.time()))

            killed = time.time()
            device.proc.kill()
            device.proc.wait(timeout=30)
            self.assertTrue(wait_until(lambda: driver.ask("changes")["badge"] != "Connected", timeout=30,
                                       interval=0.2), logs())
            time.sleep(max(0.0, killed + ABSENCE - time.time()))
            absent = driver.ask("changes")
            restarted = time.time()
            stack.enter_context(vqsimdevice.SimDevice(sim, args, address=device.address, tcp_port=device.tcp_port,
                                                      **model))
            away = restarted - killed
            with server.session() as s:
                self.assertTrue(wait_until(lambda: "DEV0" in s.get("/vq/devices/connected").records[-1][1].decode()
                                           .upper().split(","), timeout=60, interval=0.05), logs())
            listed = time.time()
            delays = drawn_since(listed, RETURN_BOUND)
            # A few seconds of the returned device in the recording, then it
            # is switched off: its last file is written and closed.
            time.sleep(4)
            after = driver.ask("changes")
            driver.ask("local /local/streaming,bool,0")
            time.sleep(3)
            stamps = recorded_stamps(home)

            # The returned device's clock starts anew: its samples are those
            # after the drop.
            drop = next((i for i in range(1, len(stamps)) if stamps[i] < stamps[i - 1]), len(stamps))
            old, new = stamps[:drop], stamps[drop:]
            last_old = first_start + old[-1] / clock
            # Without a sample after the return, all from the last one to
            # the recording's end is lost.
            first_new = restarted + new[0] / clock if new else time.time()
            print("device away %.1f s (listed again %.2f s after its start): the recording lost %.1f s%s; "
                  "drawn again %s after the listing"
                  % (away, listed - restarted, first_new - last_old, "" if new else " (nothing after the return)",
                     ", ".join("%s %.2f s" % item for item in sorted(delays.items())) or "never"))
            # Meanwhile the page said that the device sent nothing.
            self.assertEqual(absent["badge"], "No device data", absent)
            self.assertEqual(after["lost"], "", (after, logs()))
            self.assertEqual(after["token"], before["token"], "the page was reloaded")
            self.assertEqual(sorted(delays), ["plotter", "scope"], (delays, logs()))
            for view, delay in delays.items():
                self.assertLess(delay, RETURN_BOUND, (view, delays, logs()))
            self.assertEqual(after["badge"], "Connected", (after, logs()))
            self.assertIn("is connected to the data server at", after["message"], after)
            # Every sample of the returned device from its first one in the
            # file on, and that one within moments of the data server
            # listing the device.
            self.assertGreater(len(new), 2 * DEMOD_RATE, logs())
            steps = sorted(set(b - a for a, b in zip(new, new[1:])))
            self.assertEqual(len(steps), 1, ("gaps or repeats after the return", steps[:10]))
            self.assertLess(first_new - listed, RETURN_BOUND, logs())
            folders = set(os.path.dirname(path) for path in glob.glob(os.path.join(home, "**", "stream_*", "**",
                                                                                   "*.csv"), recursive=True))
            sessions = set(path[:path.index(os.sep + "stream_")] for path in folders)
            self.assertEqual(len(sessions), 1, folders)
            # The returned device's clock began again: its stamps are no
            # illegal ones.
            self.assertEqual([line for line in web.log_text().splitlines() if "Illegal timestamp" in line], [])


# The web server's wait for a device that went (--device-wait), short here.
DEVICE_WAIT = 4
LOST = "Lost device connection on the data server."
LOST_AFTER_WAIT = LOST + " The device dev0 did not come back within %d s." % DEVICE_WAIT


class PageOfAnEndedSession(unittest.TestCase):
    """A running plotter and recording whose session ends because its device
    goes for longer than the web server waits for it: the simulated device
    quits, or it hangs (SIGSTOP) while its data server is killed and started
    again on its port. The header stops saying "Connected" as soon as the
    device sends nothing, the page says that the session waits for the
    device, then the session ends; the banner gives the reason in plain
    words with a button that reloads, the message of the session goes, the
    recording's mark and its ticked box go too, and "Device and settings"
    opens a dialog that says the session ended and reloads the page into a
    new session (which starts again once the device is back)."""

    def test_the_page_says_the_session_ended_and_starts_a_new_one(self):
        for case in ("quit", "restart"):
            with self.subTest(case):
                self.run_case(case)

    def run_case(self, case):
        node_modules, resources, sim, data_server = live_requirements()
        evidence = os.environ.get("VQ_BROWSER_EVIDENCE", "/tmp")
        with contextlib.ExitStack() as stack:
            device, env, servers, server, web, interface = returning_plotter(
                self, stack, sim, data_server, resources, "vqweb-ended-", DEMOD_RATE,
                ["--device-wait", str(DEVICE_WAIT)])
            driver = LineDriver(env, node_modules, "check_session_end.js",
                                ["http://127.0.0.1:%d" % web.port, evidence, "plotterlayout", interface])
            stack.callback(driver.close)

            def logs():
                return "web server:\n%s\ndata server:\n%s" % (web.log_text()[-3000:], servers.logs()[-2000:])

            def shot(name):
                driver.ask("shot ended-%s-%s" % (case, name))

            looks = []

            def seen(check):
                looks.append(driver.ask("look"))
                return check(looks[-1])

            def silent(look):
                return look["lost"] == "" and look["badge"] not in ("Connected", "Connection lost")

            self.assertEqual(driver.ask("look")["badge"], "Connected")
            self.assertEqual(driver.ask("record " + DEMOD)["recording"], {"mark": "\u25cf Recording",
                                                                          "ticked": True})
            shot("0-running")
            gone = time.time()
            if case == "quit":
                device.stop()
                # Told while the session still runs: the badge leaves
                # "Connected" before the session's own device check ends it.
                self.assertTrue(wait_until(lambda: seen(silent), timeout=60, interval=0.1), (looks[-3:], logs()))
                print("quit: the badge said %r %.2f s after the device quit" % (looks[-1]["badge"],
                                                                                time.time() - gone))
            else:
                os.kill(device.proc.pid, signal.SIGSTOP)
                stack.callback(os.kill, device.proc.pid, signal.SIGCONT)
                port = server.port
                server.proc.send_signal(signal.SIGKILL)
                server.proc.wait(timeout=30)
                away = "is not reachable"
                self.assertTrue(wait_until(lambda: seen(lambda look: away in (look["message"] or "")), timeout=60,
                                           interval=0.2), (looks[-3:], logs()))
                # While the page says the data server is not reachable, the
                # header does not say "Connected".
                self.assertTrue(wait_until(lambda: seen(lambda look: silent(look) and away in (look["message"] or "")),
                                           timeout=30, interval=0.1), (looks[-3:], logs()))
                shot("1-away")
                server = servers.start(port)
            waits = "The session waits for it and goes on once it is back"
            self.assertTrue(wait_until(lambda: seen(lambda look: look["lost"] != "" or waits in (look["message"] or "")),
                                       timeout=120, interval=0.2), (looks[-3:], logs()))
            self.assertEqual(looks[-1]["lost"], "", ("ended without waiting for the device", looks[-3:]))
            self.assertTrue(wait_until(lambda: seen(lambda look: look["lost"] != ""), timeout=120, interval=0.3),
                            (looks[-3:], logs()))
            # From the first word of the silence on, "Connected" did not come
            # back before the session ended.
            history = [entry["text"] for entry in driver.ask("history")["history"]]
            first = next(i for i, text in enumerate(history) if text not in ("Connected", "Connection lost"))
            self.assertNotIn("Connected", history[first:], history)
            self.assertEqual(history[-1], "Connection lost", history)

            ended = driver.ask("look")
            shot("2-ended")
            self.assertIn(LOST_AFTER_WAIT, ended["lost"])
            banner = ended["banner"]
            self.assertIsNotNone(banner, ended)
            self.assertEqual(banner["text"], "The connection to the session was lost: %s Reload the page for a new "
                             "session." % LOST_AFTER_WAIT, ended)
            # The recording ended with the session.
            self.assertEqual(ended["recording"], {"mark": "", "ticked": False}, ended)
            self.assertEqual(banner["role"], "alert")
            self.assertIn({"name": "Reload the page", "enabled": True}, banner["buttons"], ended)
            # The message of the session that ended went with it.
            self.assertIsNone(ended["message"], ended)

            dialog = driver.ask("dialog")
            shot("3-dialog")
            self.assertEqual((dialog["heading"], dialog["name"]), ("Session ended", "Session ended"), dialog)
            self.assertIn(LOST_AFTER_WAIT, dialog["text"])
            self.assertNotIn("Loading", dialog["text"])
            names = [button["name"] for button in dialog["buttons"]]
            self.assertEqual(names, ["Close", "Reload the page"], dialog)
            self.assertTrue(all(button["enabled"] for button in dialog["buttons"]), dialog)
            self.assertEqual(dialog["focused"], "Reload the page")

            if case == "restart":
                os.kill(device.proc.pid, signal.SIGCONT)
            again = driver.ask("reload")
            shot("4-reloaded")
            self.assertNotEqual(again["token"], again["before"], again)
            self.assertEqual((again["lost"], again["heading"]), ("", "Device and Settings"), again)
            if case == "restart":
                # The device is back: the new session starts and draws.
                started = driver.ask("start")
                shot("5-started")
                self.assertEqual((started["badge"], started["banner"]), ("Connected", None), started)


if __name__ == "__main__":
    main()
