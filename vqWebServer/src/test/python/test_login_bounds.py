"""What a guest and a flood of tries can make the web server hold: the rows
of the login checks against the real vqWebServer (--require-token 1
--token-file --view-token 1) on the shipped resources, a data server on a
loopback device address and the simulated device, each row on a server of
its own. A flood of view logins from one address ends no full login (its
page and WebSocket go on), a guest's sessions one after another leave the
log folder small, a flood of wrong tokens keeps the user's typo waiting no
longer than half a minute, a login's code works only from the browser that
got its page, and a guest's session whose device went away ends as an idle
one does. After each row the device, read back from the data server, is as
it was. The figures go to the test's output."""

import json
import os
import re
import shutil
import socket
import subprocess
import sys
import threading
import time
import unittest

import test_view_only
import vqwebserver
from test_view_only import FULL, MIB, VIEW, bearer, figure, folder_bytes, navigation
from web_common import WebServerProcess, all_closed, main, program, rss_kib, wait_until

FORM = [("Content-Type", "application/x-www-form-urlencoded")]


def open_sockets(pid):
    """The sockets process `pid` has open."""
    count = 0
    for fd in os.listdir("/proc/%d/fd" % pid):
        try:
            count += os.readlink("/proc/%d/fd/%s" % (pid, fd)).startswith("socket:")
        except OSError:
            pass  # closed meanwhile
    return count


class LoginBounds(test_view_only.ViewOnlyChangesNothing):
    """The fixture of the view-only checks (servers, tokens, layouts); only
    the table below runs here."""

    def login(self, web, token, source=None, extra=()):
        return web.request("POST", "/login", headers=FORM + list(extra), body=("token=" + token).encode(),
                           source=source, timeout=60)

    def cookie(self, web, reply):
        value = reply.header("Set-Cookie") or ""
        return [("Cookie", value.split(";")[0])] if value.startswith("vqAccess-%d=" % web.port) else []

    def server(self, extra_args=()):
        web = WebServerProcess(program(), self.login_args + list(extra_args), folder=self.html, env=self.env)
        self.addCleanup(web.close)
        return web.start()

    # ---- The rows

    def flood_of_view_logins(self):
        """5,000 view logins from 127.0.0.40 while the full page polls by
        AJAX and over its WebSocket: the full login, its page and its socket
        live; of the view logins only the last few last; the log counts them."""
        web = self.server()
        full = self.cookie(web, self.login(web, FULL))
        key = self.new_page(web, None, full)
        ws = web.websocket(headers=full)
        self.addCleanup(ws.close)
        ws.receive()
        polls = {"ajax": [], "ws": []}
        done = threading.Event()

        def full_page():
            while not done.is_set():
                reply = web.request("POST", "/pollAJAX", headers=full + [("vqSessionId", key)], timeout=30)
                polls["ajax"].append(reply.status)
                try:
                    text, _ = ws.poll(key)
                    polls["ws"].append("<vq" in text)
                except (OSError, EOFError):
                    polls["ws"].append(False)
                done.wait(0.2)
        poller = threading.Thread(target=full_page)
        poller.start()
        views = []
        started = time.monotonic()

        def logins(count):
            for _ in range(count):
                views.append(self.cookie(web, self.login(web, VIEW, source="127.0.0.40")))
        threads = [threading.Thread(target=logins, args=(1250,)) for _ in range(4)]
        for thread in threads:
            thread.start()
        for thread in threads:
            thread.join()
        took = time.monotonic() - started
        done.set()
        poller.join()
        lasting = sum(1 for view in views if view and web.get("/favicon.ico", headers=view).status == 200)
        final = web.request("POST", "/pollAJAX", headers=full + [("vqSessionId", key)]).status
        lines = len(re.findall(r"A login from 127\.0\.0\.\d+ for", web.log_text()))
        figure("5000 view logins from 127.0.0.40 in %.1f s: full page's polls %s (AJAX, of %d), WebSocket polls "
               "answered %d of %d, after it the full login's poll %d; view logins lasting %d; login log lines %d"
               % (took, sorted(set(polls["ajax"])), len(polls["ajax"]), sum(polls["ws"]), len(polls["ws"]), final,
                  lasting, lines))
        self.assertEqual(set(polls["ajax"]), {200}, "the full page's polls failed in the flood")
        self.assertTrue(all(polls["ws"]), "the full page's WebSocket failed in the flood")
        self.assertEqual(final, 200)
        self.assertFalse(all_closed([ws], 0.5), "the full page's WebSocket closed")
        self.assertEqual(len(views), 5000)
        self.assertLessEqual(lasting, 64, "the excess view logins last")
        self.assertLessEqual(lines, 2, "every login wrote a log line")

    def unread_help_requests(self):
        """One view login sends 64 requests for the help naming view_scope
        5,000 times (55 KB each), the full login one for an 8 MiB file, and
        none of their replies is read, while a full page polls: the help page holds
        the section once, the server's memory stays within a small bound,
        the full page's poll is answered at once, and the server closes the
        unread connections once their replies stop moving."""
        web = self.server()
        view = self.cookie(web, self.login(web, VIEW))
        full = self.cookie(web, self.login(web, FULL))
        key = self.new_page(web, None, full)
        target = "/help?section=" + ";".join(["view_scope"] * 5000)
        started = time.monotonic()
        page = web.get(target, headers=view, timeout=120)
        built = time.monotonic() - started
        big = os.path.join(self.html, "unread.bin")
        with open(big, "wb") as out:
            out.write(b"u" * (8 * MIB))
        self.addCleanup(os.remove, big)
        # The page's first polls build it: the figure is taken after them.
        for _ in range(3):
            self.assertEqual(web.request("POST", "/pollAJAX", headers=full + [("vqSessionId", key)]).status, 200)
        fds = lambda: sum(os.readlink("/proc/%d/fd/%s" % (web.proc.pid, fd)).startswith("socket:")
                          for fd in os.listdir("/proc/%d/fd" % web.proc.pid))
        before_fds = fds()
        before = rss_kib(web.proc.pid)
        unread = []
        for number in range(65):
            s = socket.socket()
            s.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
            s.settimeout(60)
            s.connect(("127.0.0.1", web.port))
            # The last one the full login's: a file, unread as well.
            head = "GET %s HTTP/1.0\r\nHost: %s\r\nCookie: %s\r\n\r\n" % (
                target if number < 64 else "/unread.bin", web.host(), (view if number < 64 else full)[0][1])
            s.sendall(head.encode())
            unread.append(s)
        self.addCleanup(lambda: [s.close() for s in unread])
        sent = time.monotonic()
        poll = web.request("POST", "/pollAJAX", headers=full + [("vqSessionId", key)], timeout=120).status
        waited = time.monotonic() - sent
        peak = before
        deadline = time.monotonic() + 20
        while time.monotonic() < deadline:
            peak = max(peak, rss_kib(web.proc.pid))
            time.sleep(0.2)
        released = wait_until(lambda: fds() <= before_fds, timeout=60, interval=0.5)
        figure("64 unread requests for a 55 KB help target and one for an 8 MiB file by one view login: one such "
               "page %d bytes (%.1f s), %d sections; the server's memory %.0f MiB before, %.0f MiB at most; the "
               "full page's poll %d in %.2f s; the unread connections %s"
               % (len(page.body), built, page.body.count(b'<section id="view_scope">'), before / 1024.0,
                  peak / 1024.0, poll, waited, "closed by the server" if released else "still open after 80 s"))
        self.assertEqual(page.status, 200)
        self.assertEqual(page.body.count(b'<section id="view_scope">'), 1, "a section shown once per mention")
        self.assertLess(len(page.body), len(target), "the help page grows with its request")
        # The sanitizer build keeps what was freed lately as well: the bound
        # is some requests' worth of that, not of the replies (a GiB before).
        self.assertLess(peak - before, 128 * 1024, "the unread replies are held in memory")
        self.assertEqual(poll, 200)
        self.assertLess(waited, 3, "the full page waited behind the guest's requests")
        self.assertTrue(released, "the server keeps the connections whose replies are not read")

    def heads_too_large(self):
        """Heads past 64 KiB: each answered as the other pages are framed and
        cached (no-store, no frame); "Too many cookies" only when cookies
        make most of the head and it would fit without them; a Host not
        the server's gets 403 as on every route, its name on no page."""
        web = self.web

        def sent(host, fields):
            head = "GET /%s HTTP/1.1\r\nHost: %s\r\n" % (fields.get("path", ""), host)
            for name, size in fields.get("lines", ()):
                head += "%s: c=%s\r\n" % (name, "x" * size)
            return vqwebserver.Reply(vqwebserver.raw_exchange(web.port, (head + "\r\n").encode(), timeout=30))
        ours = web.host()
        cases = [
            ("a long address", ours, {"path": "a" * 70000}, 431, "Request too large"),
            ("cookies most of it", ours, {"lines": [("Cookie", 80000)]}, 431, "Too many cookies"),
            ("cookies a third of it", ours, {"lines": [("Cookie", 33000)] + [("X-Other", 4100)] * 16}, 431,
             "Request too large"),
            ("another host's cookies", "evil.example:%d" % web.port, {"lines": [("Cookie", 80000)]}, 403, None),
            ("another host's long address", "evil.example", {"path": "a" * 70000}, 403, None),
        ]
        for name, host, fields, status, heading in cases:
            with self.subTest(head=name):
                reply = sent(host, fields)
                self.assertEqual(reply.status, status, reply.body[:300])
                self.assertNotIn(b"evil.example", reply.body)
                if heading is None:
                    continue
                self.assertIn(("<h1>%s</h1>" % heading).encode(), reply.body)
                self.assertEqual(reply.header("Cache-Control"), "no-cache, no-store")
                self.assertEqual(reply.header("X-Frame-Options"), "DENY")
                self.assertIn("frame-ancestors 'none'", reply.header("Content-Security-Policy"))
                self.assertEqual(reply.header("Content-Type"), "text/html; charset=utf-8")
        self.assertEqual(web.get("/favicon.ico", headers=bearer(FULL)).status, 200)

    def guest_sessions_one_after_another(self):
        """25 short view sessions one after another, each sending the large
        view items a page may send: the log folder grows by KiB a session."""
        web = self.server(["--session-timeout", "3"])
        log_dir = os.path.join(self.html, "Log")
        before = folder_bytes(log_dir) if os.path.isdir(log_dir) else 0
        item = "?action=register&id=" + "y" * 4000
        poll = ";".join([item] * 15)
        started = time.monotonic()
        for number in range(25):
            key = None

            def opened():
                nonlocal key
                reply = web.get("/", headers=bearer(VIEW))
                if reply.status == 200:
                    text = reply.body.decode()
                    start = text.index('data-vqsession="') + len('data-vqsession="')
                    key = text[start:text.index('"', start)]
                return key is not None
            self.assertTrue(wait_until(opened, timeout=30, interval=0.3), "no place for view session %d" % number)
            for _ in range(40):
                self.poll(web, VIEW, key, poll)
            self.poll(web, VIEW, key, "?action=unload")
        grown = folder_bytes(log_dir) - before
        figure("25 view sessions one after another, 40 polls of 15 items of 4 KiB each, in %.1f s: the log folder "
               "grew by %.1f MiB" % (time.monotonic() - started, grown / MIB))
        self.assertLess(grown, 25 * MIB, "a guest's sessions fill the log folder")

    def wrong_tries_then_a_typo(self):
        """300 wrong tries side by side from 127.0.0.9: one waits for its
        answer, the others are answered at once. Its client then gives up,
        which gives its wait back, and the user's one typo from 127.0.0.1
        (the same client) is answered within half a minute; the right token
        at once."""
        web = self.server()
        body = b"token=" + b"w" * 24
        head = ("POST /login HTTP/1.0\r\nHost: %s\r\nContent-Type: application/x-www-form-urlencoded\r\n"
                "Content-Length: %d\r\n\r\n" % (web.host(), len(body))).encode() + body
        tries = []
        for _ in range(300):
            s = socket.create_connection(("127.0.0.1", web.port), timeout=60, source_address=("127.0.0.9", 0))
            s.sendall(head)
            tries.append(s)
        self.addCleanup(lambda: [s.close() for s in tries])

        def state(s):
            """What a try got so far: its status, "closed", or "waiting"."""
            s.setblocking(False)
            try:
                got = s.recv(64, socket.MSG_PEEK)
            except BlockingIOError:
                return "waiting"
            except OSError:
                return "closed"
            finally:
                s.setblocking(True)
            return got.split(b" ")[1].decode() if got.startswith(b"HTTP/") else "closed"
        # Once the server has looked at them: all but the one held answered
        # or closed (before, many stayed held; the wait gives up then).
        wait_until(lambda: sum(state(s) != "waiting" for s in tries) >= 299, timeout=20, interval=0.2)
        answers = {}
        for s in tries:
            answers[state(s)] = answers.get(state(s), 0) + 1
        # One try of the client waits (the burst's may have had its answer
        # by now; a new one then waits the longest wait, and one beside a
        # waiting one is answered at once). Its client gives up: its wait is
        # given back, and the typo is held as its own (not refused for
        # another's wait).
        for _ in range(5):
            if any(state(s) == "waiting" for s in tries):
                break
            s = socket.create_connection(("127.0.0.1", web.port), timeout=60, source_address=("127.0.0.9", 0))
            s.sendall(head)
            tries.append(s)
            wait_until(lambda: state(s) != "waiting", timeout=3, interval=0.1)
        for s in tries:
            if state(s) == "waiting":
                s.close()
        given = web.wait_log("closed before its answer: its wait is given back", 10)
        sent = time.monotonic()
        try:
            typo = web.request("POST", "/login", headers=FORM, body=b"token=" + FULL[:-1].encode(), timeout=45)
            status, retry = typo.status, typo.header("Retry-After")
        except (socket.timeout, OSError):
            status, retry = None, None
        waited = time.monotonic() - sent
        right = time.monotonic()
        rights = self.login(web, FULL).status
        right = time.monotonic() - right
        figure("300 wrong tries side by side, then a typo from 127.0.0.1: answered %s (Retry-After %s) in %.1f s; "
               "the tries: %s, the held one's wait %s when it closed; the right token %d in %.2f s"
               % (status, retry, waited, sorted(answers.items()), "given back" if given else "kept", rights, right))
        self.assertEqual(status, 401, "the typo got no answer in 45 s, or was refused for another try's wait")
        self.assertLessEqual(waited, 35)
        self.assertTrue(given, "a closed try kept its wait")
        self.assertEqual(rights, 200)
        self.assertLess(right, 5)

    def code_from_another_client(self):
        """The code of "Continue the login" posted by another client (no
        cookie, no browser's marks): refused; posted by the browser that got
        the page, with its cookie: logged in."""
        web = self.web
        linked = web.get("/?token=" + VIEW, headers=navigation("cross-site"))
        self.assertIn(b"Continue the login", linked.body)
        pending = re.search(rb'name="pending" value="([0-9a-f]+)"', linked.body).group(1)
        stranger = web.request("POST", "/login", headers=FORM, body=b"pending=" + pending)
        self.assertEqual(self.cookie(web, stranger), [], "the code logged another client in")
        self.assertIn(b"not given to this browser", stranger.body)
        code = [value.split(";")[0] for name, value in linked.headers
                if name == "Set-Cookie" and value.startswith("vqCode-%d-" % web.port)]
        self.assertEqual(len(code), 1, linked.headers)
        ours = navigation("same-origin") + [("Origin", "null"), ("Cookie", code[0])] + FORM
        browser = web.request("POST", "/login", headers=ours, body=b"pending=" + pending)
        self.assertEqual(web.get("/favicon.ico", headers=self.cookie(web, browser)).status, 200, browser.body[:300])

    def guest_session_whose_device_went(self):
        """A guest's page started on the device goes on polling while the
        data server has disconnected the device: the session waits for it no
        longer than an idle session lives (--session-timeout 6, not
        --device-wait 120), then ends with its WebSocket and gives back its
        place and its data-server connection."""
        web = self.server(["--session-timeout", "6", "--device-wait", "120"])
        key, _ = self.started_page(web, VIEW, test_view_only.LAST_SESSION)
        number = self.last_number(web)
        ws = web.websocket(headers=bearer(VIEW))
        self.addCleanup(ws.close)
        ws.receive()
        ws.poll(key)
        deleted = re.compile(r"Deleting HTTP session with id %s\b" % number)
        try:
            with self.data.session() as s:
                s.disconnect_device("dev0")
            self.assertTrue(wait_until(lambda: "DEV0" not in self.connected(), timeout=30))
            gone = time.monotonic()

            def polled_until_ended():
                self.poll(web, VIEW, key)
                return deleted.search(web.log_text())
            ended = wait_until(polled_until_ended, timeout=60, interval=0.5)
            took = time.monotonic() - gone
            closed = all_closed([ws], 15)
            said = re.findall(r"did not come back within [0-9.]+ s", web.log_text())
            figure("a guest's page polling while its device is away (time-out 6 s, device wait 120 s): its session "
                   "%s after %.1f s (%s), its WebSocket %s"
                   % ("ended" if ended else "still there", took, said[-1] if said else "no reason logged",
                      "closed" if closed else "open"))
            self.assertTrue(ended, "the guest's session waits for its device longer than an idle one lives")
            self.assertIn("did not come back within 6 s", said)
            self.assertTrue(closed, "the guest's WebSocket stays open")
            # Its place is free again.
            self.assertEqual(web.get("/", headers=bearer(VIEW)).status, 200)
        finally:
            test_view_only.device_frequency(self.data)

    @staticmethod
    def full_polls(ws, key, count):
        """The times of `count` WebSocket polls of the full page, one after
        another, in seconds."""
        times = []
        for _ in range(count):
            sent = time.monotonic()
            text, _ = ws.poll(key)
            times.append(time.monotonic() - sent)
            if "<vq" not in text:
                raise AssertionError("the full page's poll got %r" % text[:200])
        return times

    def full_page_and_guest(self, web):
        """A guest's login, and a full page's session key, its WebSocket and
        the median of its polls before anything else comes."""
        full = self.cookie(web, self.login(web, FULL))
        view = self.cookie(web, self.login(web, VIEW))
        key = self.new_page(web, None, full)
        ws = web.websocket(headers=full)
        self.addCleanup(ws.close)
        ws.receive()
        self.full_polls(ws, key, 10)
        return view, key, ws, self.median(self.full_polls(ws, key, 40))

    @staticmethod
    def median(values):
        ordered = sorted(values)
        return ordered[len(ordered) // 2]

    def guest_sockets_that_do_not_read(self):
        """One guest at its bounds: 16 view pages with 4 WebSockets each, each
        socket sending all the polls it can and reading none, or reading 16
        KB a second, while a full page polls over its own: the server's
        memory stays within a small bound, the full page's poll within a
        generous multiple of its time before the guest came, and the memory
        comes back once the guest's connections have closed."""
        # A sanitizer build keeps freed memory for a while before it hands it
        # on: kept small here, the figures are the server's own.
        env = dict(self.env, ASAN_OPTIONS=os.environ.get("ASAN_OPTIONS", "") +
                   ":quarantine_size_mb=4:thread_local_quarantine_size_kb=64:allocator_release_to_os_interval_ms=100")
        web = WebServerProcess(program(), self.login_args, folder=self.html, env=env)
        self.addCleanup(web.close)
        web.start()
        view, key, ws, unloaded = self.full_page_and_guest(web)
        pages = [self.new_page(web, None, view) for _ in range(16)]
        fds = lambda: open_sockets(web.proc.pid)
        before_fds = fds()
        before = rss_kib(web.proc.pid)
        poll = lambda page: vqwebserver.mask_frame(1, ("vqSessionId:%s\ndata:" % page).encode())

        def opened(number):
            guest = web.websocket(headers=view, timeout=5)
            guest.sock.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
            guest.sock.setblocking(False)
            guest.reads = number % 2 == 1
            guest.message = poll(pages[number]) * 200
            guest.page = number
            return guest
        guests = [opened(number) for number in range(16) for _ in range(4)]
        self.addCleanup(lambda: [guest.close() for guest in guests])
        done = threading.Event()
        taken = [0]
        reopened = [0]

        def guest():
            """Sends what each socket takes, every other page's sockets read
            16 KB a second, and a socket the server closed is opened anew."""
            while not done.is_set():
                for number, g in enumerate(guests):
                    try:
                        g.sock.send(g.message)
                        if g.reads:
                            got = g.sock.recv(1600)
                            taken[0] += len(got)
                            if not got:
                                raise ConnectionResetError()
                    except BlockingIOError:
                        pass
                    except OSError:
                        g.close()
                        try:
                            guests[number] = opened(g.page)
                            reopened[0] += 1
                        except (OSError, EOFError):
                            pass
                done.wait(0.1)
        sender = threading.Thread(target=guest)
        sender.start()
        loaded, peak = [], before
        try:
            deadline = time.monotonic() + 20
            while time.monotonic() < deadline:
                loaded += self.full_polls(ws, key, 5)
                peak = max(peak, rss_kib(web.proc.pid))
        finally:
            done.set()
            sender.join()
        for g in guests:
            g.close()
        self.assertTrue(wait_until(lambda: fds() <= before_fds, timeout=30, interval=0.2),
                        "the guest's sockets stay open: %d, %d before" % (fds(), before_fds))
        # Freed memory is handed back as the connections end.
        back = rss_kib(web.proc.pid)
        wait_until(lambda: rss_kib(web.proc.pid) - before < 16 * 1024, timeout=10, interval=0.5)
        # The guest's sixteen sessions live on with what their polls left.
        back = min(back, rss_kib(web.proc.pid))
        busy = self.median(loaded)
        figure("one guest's 64 WebSockets (16 view pages) sending polls, half reading none and half 16 KB/s, for "
               "20 s: the server's memory %.0f MiB before, %.0f MiB at most, %.0f MiB after they closed; the full "
               "page's WebSocket poll median %.1f ms before, %.1f ms beside them (max %.1f ms, %d polls); the guest "
               "read %d KB; %d of its sockets closed by the server and opened anew"
               % (before / 1024.0, peak / 1024.0, back / 1024.0, unloaded * 1e3, busy * 1e3, max(loaded) * 1e3,
                  len(loaded), taken[0] // 1000, reopened[0]))
        self.assertLess(peak - before, 64 * 1024, "the guest's unread replies are held in memory")
        self.assertLess(back - before, 32 * 1024, "the memory stays taken after the guest's connections closed")
        # A millisecond over the multiple: the unloaded poll takes a tenth of one.
        self.assertLess(busy, 20 * unloaded + 0.001, "the guest's sockets slow the full page's polls")
        self.assertFalse(all_closed([ws], 0.2), "the full page's WebSocket closed")

    def guests_asking_for_help(self):
        """64 guest clients asking for the whole help, one request after the
        other, beside a full page's polls: the full page's poll stays within a
        generous multiple of its time before them, and every help asked for
        is answered."""
        web = self.server()
        view, key, ws, unloaded = self.full_page_and_guest(web)
        done = threading.Event()
        answers = []

        def guest():
            while not done.is_set():
                answers.append(web.get("/help", headers=view, timeout=120).status)
        guests = [threading.Thread(target=guest) for _ in range(64)]
        for thread in guests:
            thread.start()
        loaded = []
        try:
            # Once the guests ask: their first answers have come.
            wait_until(lambda: len(answers) >= 64, timeout=60, interval=0.1)
            deadline = time.monotonic() + 10
            while time.monotonic() < deadline:
                loaded += self.full_polls(ws, key, 5)
        finally:
            done.set()
            for thread in guests:
                thread.join()
        busy = self.median(loaded)
        figure("64 guests asking for the help one after the other beside a full page: %d helps answered, the full "
               "page's WebSocket poll median %.1f ms before, %.1f ms beside them (max %.1f ms, %d polls)"
               % (len(answers), unloaded * 1e3, busy * 1e3, max(loaded) * 1e3, len(loaded)))
        self.assertEqual(set(answers), {200})
        self.assertGreater(len(answers), 64)
        # A millisecond over the multiple: the unloaded poll takes a tenth of one.
        self.assertLess(busy, 20 * unloaded + 0.001, "the guests' help slows the full page's polls")

    # A guest client of its own (a process beside the test's, so that its
    # threads take nothing of the full page's timing): `threads` connections
    # at once polling the pages of argv[4] by AJAX one request after the
    # other, from "ready" (its first 64 answers) until its input closes.
    # Prints the polls answered meanwhile, its seconds, and each kind of
    # refusal (status, Retry-After, text) with its count.
    GUEST_POLLS = r"""
import json, sys, threading, time
import vqwebserver
port, host, cookie, pages = int(sys.argv[1]), sys.argv[2], sys.argv[3], json.loads(sys.argv[4])
threads = int(sys.argv[5])
answers, refusals, done = [], {}, threading.Event()
def guest(page):
    while not done.is_set():
        reply = vqwebserver.http_request(port, "POST", "/pollAJAX", [("Cookie", cookie), ("vqSessionId", page)],
                                         b"", host, 60.0)
        answers.append((time.monotonic(), reply.status))
        if reply.status != 200:
            key = json.dumps([reply.status, reply.header("Retry-After"), reply.body.decode(errors="replace")])
            refusals[key] = refusals.get(key, 0) + 1
running = [threading.Thread(target=guest, args=(pages[n % len(pages)],)) for n in range(threads)]
for thread in running:
    thread.start()
while len(answers) < 64:
    time.sleep(0.05)
began = time.monotonic()
print("ready", flush=True)
sys.stdin.read()
ended = time.monotonic()
done.set()
for thread in running:
    thread.join()
print(json.dumps({"answered": sum(1 for at, status in answers if began <= at <= ended and status == 200),
                  "seconds": ended - began, "refusals": refusals}), flush=True)
"""

    def guest_polling_by_ajax(self):
        """One guest's 16 pages polled by AJAX over 32 connections at once,
        each asking again as soon as it is answered, beside a full page's
        polls over its WebSocket and by AJAX: the guest's polls are answered
        at the guest's rate, each in full (slowed, never refused), and the
        full page's polls stay within a generous multiple of their time
        before."""
        web = self.server()
        view, key, ws, unloaded = self.full_page_and_guest(web)
        full = self.cookie(web, self.login(web, FULL))

        def full_ajax(count):
            times = []
            for _ in range(count):
                sent = time.monotonic()
                reply = web.request("POST", "/pollAJAX", headers=full + [("vqSessionId", key)], timeout=30)
                times.append(time.monotonic() - sent)
                self.assertEqual(reply.status, 200, reply.body[:200])
            return times
        unloaded_ajax = self.median(full_ajax(40))
        pages = [self.new_page(web, None, view) for _ in range(16)]
        guest = subprocess.Popen(
            [sys.executable, "-c", self.GUEST_POLLS, str(web.port), web.host(), view[0][1], json.dumps(pages), "32"],
            stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True,
            env=dict(os.environ, PYTHONPATH=os.path.dirname(vqwebserver.__file__)))
        self.addCleanup(guest.kill)
        loaded, loaded_ajax = [], []
        try:
            self.assertEqual(guest.stdout.readline().strip(), "ready", "the guest's polls were not answered")
            deadline = time.monotonic() + 10
            while time.monotonic() < deadline:
                loaded += self.full_polls(ws, key, 5)
                loaded_ajax += full_ajax(1)
        finally:
            summary, _ = guest.communicate("", timeout=120)
        summary = json.loads(summary)
        rate = summary["answered"] / summary["seconds"]
        busy, busy_ajax = self.median(loaded), self.median(loaded_ajax)
        # Measured again once the guest has gone: a machine that others load
        # meanwhile slows the full page whatever the guest does.
        unloaded = max(unloaded, self.median(self.full_polls(ws, key, 40)))
        unloaded_ajax = max(unloaded_ajax, self.median(full_ajax(40)))
        figure("one guest's 16 pages polled by AJAX over 32 connections at once beside a full page: %.0f guest polls "
               "answered a second, %d refused; the full page's WebSocket poll median %.1f ms alone (before or after, "
               "the longer), %.1f ms beside them (max %.1f ms, %d polls), its AJAX poll median %.1f ms alone, %.1f "
               "ms beside them (max %.1f ms, %d polls)"
               % (rate, sum(summary["refusals"].values()), unloaded * 1e3, busy * 1e3, max(loaded) * 1e3, len(loaded),
                  unloaded_ajax * 1e3, busy_ajax * 1e3, max(loaded_ajax) * 1e3, len(loaded_ajax)))
        self.assertEqual(summary["refusals"], {}, "the guest's polls were refused")
        self.assertGreater(summary["answered"], 0, "none of the guest's polls was answered")
        # The rate with its burst of 60.
        self.assertLess(rate, 480 * 1.1 + 60 / summary["seconds"], "the guest's polls are not held to its rate")
        # A millisecond over the multiple: the unloaded poll takes a tenth of one.
        self.assertLess(busy, 20 * unloaded + 0.001, "the guest's AJAX polls slow the full page's WebSocket polls")
        self.assertLess(busy_ajax, 20 * unloaded_ajax + 0.001, "the guest's AJAX polls slow the full page's own")
        self.assertFalse(all_closed([ws], 0.2), "the full page's WebSocket closed")

    def another_data_folder_in_the_resources(self):
        """Another server's data folder inside this one's resource folder: its
        logs and recordings are no resources; this server's own data folder
        there is served not at all."""
        planted = {"another/Log/UIcommands_log_1_RUN.txt": 404, "another/session_1_01/rec.csv": 404,
                   "ours/notes.txt": 404, "another/free.txt": 200}
        for name in planted:
            path = os.path.join(self.html, name)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "w") as out:
                out.write("planted")
        self.addCleanup(shutil.rmtree, os.path.join(self.html, "another"), True)
        self.addCleanup(shutil.rmtree, os.path.join(self.html, "ours"), True)
        class OwnData(WebServerProcess):
            def command(self):
                line = super().command()
                line[line.index("-d") + 1] = os.path.join(self.folder, "ours")
                return line
        web = OwnData(program(), self.login_args, folder=self.html, env=self.env)
        self.addCleanup(web.close)
        web.start()
        for name, status in planted.items():
            with self.subTest(file=name):
                reply = web.get("/" + name, headers=bearer(FULL))
                self.assertEqual(reply.status, status, reply.body[:200])
                self.assertEqual(b"planted" in reply.body, status == 200)

    def connected(self):
        with self.data.session() as s:
            return s.get("/vq/devices/connected").records[-1][1].decode()

    def test_the_guest_bounds_hold_and_the_device_stays_as_it_was(self):
        rows = [
            ("5,000 view logins from one address while the full page polls", self.flood_of_view_logins),
            ("64 unread help requests of one view login", self.unread_help_requests),
            ("heads past 64 KiB", self.heads_too_large),
            ("25 short view sessions one after another", self.guest_sessions_one_after_another),
            ("300 wrong tries side by side, then one typo", self.wrong_tries_then_a_typo),
            ("the code posted from another client", self.code_from_another_client),
            ("a guest's session whose device went away", self.guest_session_whose_device_went),
            ("a guest's 64 WebSockets reading none or slowly", self.guest_sockets_that_do_not_read),
            ("64 guests asking for the help", self.guests_asking_for_help),
            ("a guest polling by AJAX as fast as it can", self.guest_polling_by_ajax),
            ("another data folder in the resource folder", self.another_data_folder_in_the_resources),
        ]
        only = os.environ.get("VQ_LOGIN_ROWS")
        for row, attempt in rows:
            if only and not any(word in row for word in only.split(",")):
                continue
            with self.subTest(row=row):
                before = self.device()
                attempt()
                self.assertEqual(self.device(), before, "%s changed the device" % row)


def load_tests(loader, tests, pattern):
    """The table of this class only, not the view-only checks it builds on."""
    suite = unittest.TestSuite()
    for name in loader.getTestCaseNames(LoginBounds):
        if name in LoginBounds.__dict__:
            suite.addTest(LoginBounds(name))
    return suite


if __name__ == "__main__":
    main()
