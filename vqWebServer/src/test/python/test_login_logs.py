"""Whose are the session logs, and what may a guest write: rows of the login
checks against the real vqWebServer (--require-token 1 --token-file
--view-token 1) on the shipped resources, a data server on a loopback device
address and the simulated device, each row on servers of its own. Two web
servers on one data folder and one server after its restart replace,
prune and show no session's logs but their own; guests coming and going by
the hundred leave the full sessions' logs in place; a guest's page writes
no line into the process log. After each row the device, read back from the
data server, is as it was. The figures go to the test's output.

VQ_LOG_GUESTS, VQ_LOG_FULLS and VQ_LOG_PREFILL_MIB set the guest row's
counts (40 guests, 3 full sessions, 252 MiB of earlier guests' logs by
default)."""

import glob
import os
import re
import time
import unittest

import test_login_bounds
import vqserver
import vqsession
import test_view_only
from test_view_only import FULL, MIB, VIEW, bearer, figure, folder_bytes
from web_common import WebServerProcess, main, program, wait_until

# A poll of 15 view items of 4 KiB each: a guest's command log holds 256 KiB.
BIG_POLL = ";".join(["?action=register&id=" + "y" * 4000] * 15)


def marker(name):
    """A poll item that lands in the session's command log as `name`."""
    return "?action=register&id=" + name


class LoginLogs(test_login_bounds.LoginBounds):
    """The fixture of the view-only checks; only the table below runs here."""

    def log_dir(self):
        return os.path.join(self.html, "Log")

    def holding(self, text, kind="UIcommands"):
        """The log files of `kind` that hold `text`."""
        found = []
        for path in glob.glob(os.path.join(self.log_dir(), kind + "_log_*.txt")):
            with open(path, errors="replace") as f:
                if text in f.read():
                    found.append(path)
        return found

    def full_page(self, web):
        """A full page's session key, after its first poll (whose commands
        the page's start takes)."""
        key = self.new_page(web, FULL)
        self.poll(web, FULL, key)
        return key

    def view_page(self, web):
        """A view page's session key, once the view room has a place, after
        its first poll."""
        key = []

        def opened():
            reply = web.get("/", headers=bearer(VIEW))
            if reply.status == 200:
                text = reply.body.decode()
                start = text.index('data-vqsession="') + len('data-vqsession="')
                key.append(text[start:text.index('"', start)])
            return bool(key)
        self.assertTrue(wait_until(opened, timeout=30, interval=0.3), "no place for a view page")
        self.poll(web, VIEW, key[0])
        return key[0]

    def api_log_page(self, web, login, key):
        """The lines the log page shows."""
        reply = web.get("/log?vqSessionId=" + key, headers=bearer(login))
        self.assertEqual(reply.status, 200, reply.body[:300])
        return [re.sub(r"<[^>]+>", "", line) for line in
                re.findall(r'<div class="line-code">(.*?)</div>', reply.body.decode(errors="replace"))]

    # ---- The rows

    def two_servers_on_one_folder_and_a_restart(self):
        """Servers A and B on one data folder, numbering their sessions
        alike, over a log folder beyond its bound (a large file of another
        program): A's full page, then B's guest, B's second guest, A's second
        full page, then A again after its restart. Each running session's
        command log holds all its lines, none is pruned, each session's log
        page shows its own API log, and the restarted server's first session
        leaves the last run's logs as they were."""
        first = self.server()
        second = self.server()
        os.makedirs(self.log_dir(), exist_ok=True)
        filler = os.path.join(self.log_dir(), "filler.bin")
        with open(filler, "wb") as out:
            out.truncate(300 * MIB)  # sparse: the folder's bound passed
        self.addCleanup(lambda: os.path.exists(filler) and os.unlink(filler))
        full = self.full_page(first)
        self.poll(first, FULL, full, marker("first-full-1"))
        guest = self.view_page(second)
        self.poll(second, VIEW, guest, marker("second-guest-1"))
        self.poll(first, FULL, full, marker("first-full-2"))
        self.poll(second, VIEW, guest, marker("second-guest-2"))
        # Started on the device: its API log has lines.
        other_guest, _ = self.started_page(second, VIEW, test_view_only.LAST_SESSION)
        self.poll(second, VIEW, other_guest, marker("other-guest-1"))
        other_full = self.full_page(first)
        self.poll(first, FULL, other_full, marker("other-full-1"))
        self.poll(second, VIEW, other_guest, marker("other-guest-2"))
        self.poll(first, FULL, other_full, marker("other-full-2"))
        sessions = {"A's full page": "first-full", "B's guest": "second-guest", "B's second guest": "other-guest",
                    "A's second full page": "other-full"}
        whole = {name: [path for path in self.holding(tag + "-1") if path in self.holding(tag + "-2")]
                 for name, tag in sessions.items()}
        lost = sorted(name for name, paths in whole.items() if len(paths) != 1)
        # The log page of B's second guest: the API log beside its command log.
        shown = self.api_log_page(second, VIEW, other_guest)
        own = [path.replace("UIcommands_log_", "APIcommands_log_") for path in whole["B's second guest"]]
        with open(own[0] if len(own) == 1 else os.devnull, errors="replace") as f:
            own_lines = f.read().splitlines()
        os.unlink(filler)
        # A restarts: its sessions end, its first new one numbered as before.
        ended = {tag: self.holding(tag + "-2") for tag in ("first-full", "other-full")}
        first.stop()
        first.start()
        restarted = self.full_page(first)
        self.poll(first, FULL, restarted, marker("restarted-full-1"))
        kept = {tag: paths for tag, paths in ended.items()
                if paths and all(path in self.holding(tag + "-1") for path in paths)}
        figure("two web servers on one log folder beyond its bound, then a restart: sessions whose command log "
               "was replaced or pruned while they ran %s of 4; B's second guest's log page shows %s; ended logs of "
               "the last run kept after the restart's first session %d of 2 (%s)"
               % (lost or "none", "its own API log" if own and shown == own_lines else "another file",
                  len(kept), ", ".join(sorted(os.path.basename(p) for p in self.holding("restarted-full-1")))))
        self.assertEqual(lost, [], "a running session's command log was replaced or pruned")
        self.assertTrue(own_lines, "B's second guest writes no API log")
        self.assertEqual(shown, own_lines, "the log page shows another session's API log")
        self.assertEqual(sorted(kept), ["first-full", "other-full"], "the restart replaced the last run's logs")
        for key, web, login in ((full, first, FULL), (guest, second, VIEW), (other_guest, second, VIEW)):
            self.poll(web, login, key, "?action=unload")
        self.poll(first, FULL, restarted, "?action=unload")

    def guests_beside_full_sessions_logs(self):
        """Full sessions end, earlier guests' logs fill the folder near its
        bound, then guests come and go one after another, each filling its
        logs and ending at once with "unload": every full session's logs
        stay, and the guests' keep within their share."""
        guests = int(os.environ.get("VQ_LOG_GUESTS", "40"))
        fulls = int(os.environ.get("VQ_LOG_FULLS", "3"))
        prefill = int(os.environ.get("VQ_LOG_PREFILL_MIB", "252"))
        web = self.server(["--session-timeout", "3"])
        for number in range(fulls):
            key = self.full_page(web)
            self.poll(web, FULL, key, marker("kept-full-%d" % number))
            session = self.last_number(web)
            self.poll(web, FULL, key, "?action=unload")
            self.wait_deleted(web, session, lambda: web.get("/favicon.ico", headers=bearer(FULL)))
        os.makedirs(self.log_dir(), exist_ok=True)
        # Earlier guests' logs, named as the server names a view session's
        # and newer than the full sessions' (sparse files: no disk taken).
        earlier = []
        for number in range(prefill // 2):
            path = os.path.join(self.log_dir(), "UIcommands_log_%d_19700101T000000-1_view.txt" % number)
            with open(path, "wb") as out:
                out.truncate(2 * MIB)
            earlier.append(path)
        self.addCleanup(lambda: [os.unlink(p) for p in earlier if os.path.exists(p)])
        started = time.monotonic()
        for number in range(guests):
            key = self.view_page(web)
            for _ in range(5):
                self.poll(web, VIEW, key, BIG_POLL)
            self.poll(web, VIEW, key, "?action=unload")
        took = time.monotonic() - started
        kept = [number for number in range(fulls) if self.holding("kept-full-%d" % number)]
        views = sum(os.path.getsize(p) for p in glob.glob(os.path.join(self.log_dir(), "*_view.txt")))
        figure("%d full sessions ended, %d MiB of earlier guests' logs, then %d guests one after another (each "
               "filling its logs, then unload) in %.1f s: full sessions' logs kept %d of %d; guests' logs %.1f MiB, "
               "the log folder %.1f MiB" % (fulls, prefill, guests, took, len(kept), fulls, views / MIB,
                                           folder_bytes(self.log_dir()) / MIB))
        self.assertEqual(len(kept), fulls, "guests' logs pushed out the full sessions' logs")
        # Their share, and one running guest's logs beside it.
        self.assertLessEqual(views, 32 * MIB + 1 * MIB)

    def page_log_entries(self):
        """A view page and a full page each set "/local/logentrytransfer" at
        every poll: the view page's entries reach the process log not at all,
        the full page's up to their bound; each page's rest is counted in one
        line when its session ends."""
        web = self.server()
        guest = self.view_page(web)
        numbers = {guest: self.last_number(web)}
        full = self.full_page(web)
        numbers[full] = self.last_number(web)
        entry = "?action=set&path=/local/logentrytransfer&format=string&data=%s-entry-%d-" + "z" * 250
        for number in range(300):
            self.poll(web, VIEW, guest, entry % ("guest", number))
        for number in range(150):
            self.poll(web, FULL, full, entry % ("full", number))
        for key, login in ((guest, VIEW), (full, FULL)):
            self.poll(web, login, key, "?action=unload")
            self.wait_deleted(web, numbers[key], lambda: web.get("/favicon.ico", headers=bearer(FULL)))
        said = re.compile(r"The page of session \d+ sent (\d+) log entries not written\.")
        # Said as the sessions' pages go, after their ends are logged.
        wait_until(lambda: len(said.findall(web.log_text())) >= 2, timeout=30)
        text = web.log_text()
        guests, fulls = text.count("Log entry from JS: guest-entry-"), text.count("Log entry from JS: full-entry-")
        counted = said.findall(text)
        figure("a view page and a full page setting /local/logentrytransfer at each poll (300 and 150 polls): "
               "process log lines %d and %d, counted unwritten %s" % (guests, fulls, counted))
        self.assertEqual(guests, 0, "a view page writes into the process log")
        self.assertEqual(fulls, 100)
        self.assertEqual(sorted(counted), ["300", "50"])

    def refused_connections_counted(self):
        """A web server whose data server is away, its full page polling:
        the refusal is said once in full, the tries after it counted."""
        args = list(self.login_args)
        args[args.index("--server-port") + 1] = str(vqsession.free_port("127.0.0.1"))
        web = WebServerProcess(program(), args, folder=self.html, env=self.env)
        self.addCleanup(web.close)
        web.start()
        key = self.new_page(web, FULL)
        started = time.monotonic()
        for _ in range(40):
            self.poll(web, FULL, key)
            time.sleep(0.1)
        took = time.monotonic() - started
        text = web.log_text()
        refused = text.count("(Connection refused) encountered during connection")
        opening = text.count("[status] Opening session: ")
        figure("a full page polling %.1f s while the data server is away: \"Connection refused\" lines %d, "
               "\"Opening session\" status lines %d" % (took, refused, opening))
        self.assertGreaterEqual(refused, 1, "the refusal is not said")
        self.assertLessEqual(refused, 1, "each refused try writes its lines")
        self.assertLessEqual(opening, 2)
        self.poll(web, FULL, key, "?action=unload")

    def data_server_lines_per_connection(self):
        """A data server at its default log level, 30 clients connecting and
        leaving one after another: one line of each connection at that
        level."""
        with vqserver.ServerProcess(os.environ["VQ_DATASERVER"], [], env=dict(self.env, VQ_NO_REALTIME="1")) as data:
            before = len(data.log_text().splitlines())
            for _ in range(30):
                with data.session() as s:
                    s.get("/vq/devices/connected")
            wait_until(lambda: data.log_text().count("Client revision ") >= 30, timeout=10)
            time.sleep(0.5)  # the sessions' ends are written
            lines = data.log_text().splitlines()[before:]
        figure("a data server at its default level, 30 clients one after another: %d lines (%.1f a connection)"
               % (len(lines), len(lines) / 30.0))
        self.assertEqual(sum("Client revision " in line for line in lines), 30)
        self.assertLessEqual(len(lines), 30 + 2, "\n".join(lines[:12]))

    def test_the_logs_are_each_sessions_own_and_a_guest_erases_none(self):
        rows = [
            ("two web servers on one data folder and a restart", self.two_servers_on_one_folder_and_a_restart),
            ("guests one after another beside the full sessions' logs", self.guests_beside_full_sessions_logs),
            ("a page's entries for the process log", self.page_log_entries),
            ("a web server whose data server is away", self.refused_connections_counted),
            ("a data server's clients coming and going", self.data_server_lines_per_connection),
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
    """The table of this class only, not the checks it builds on."""
    suite = unittest.TestSuite()
    for name in loader.getTestCaseNames(LoginLogs):
        if name in LoginLogs.__dict__:
            suite.addTest(LoginLogs(name))
    return suite


if __name__ == "__main__":
    main()
