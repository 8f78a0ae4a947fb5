"""Command line, start-up failures, the browser launch and the orderly stop
on each signal."""

import os
import re
import shutil
import signal
import socket
import stat
import subprocess
import tempfile
import time
import unittest

from web_common import WebServerProcess, main, own_log_env, program, vqterminal, vqwebserver, wait_until

FAKE_XDG_OPEN = """#!/bin/sh
printf '%%s\\n' "$#" "$@" > "%s"
exit %d
"""


def run(args, env=None):
    return subprocess.run([program()] + list(args), stdin=subprocess.DEVNULL, capture_output=True, text=True,
                          timeout=60, env=env)


class CommandLine(unittest.TestCase):

    def test_information_help_and_errors(self):
        cases = [(["--info", "version"], 0, "15.01\n"), (["--info", "Revision"], 0, "28929\n"),
                 (["-i", "product", "--help"], 0, "Tarnwick Corvix Web Server\n"),
                 (["--info", "other"], 1, "Error: unrecognized argument for option '--info'\n")]
        for args, code, out in cases:
            with self.subTest(args=args):
                result = run(args)
                self.assertEqual((result.returncode, result.stdout), (code, out))
        result = run(["--help"])
        self.assertEqual(result.returncode, 0)
        self.assertTrue(result.stdout.startswith("Tarnwick Corvix Web Server version 15.01, revision 28929\n\n"
                                                 "Options:\n"))
        for option in ("--ip", "--server-port", "--resource-path", "--wait-on-exit", "--info", "--batch-file"):
            self.assertIn(option, result.stdout)
        result = run(["--no-such-option"])
        self.assertEqual(result.returncode, 1)
        self.assertIn("Exception: ", result.stderr)
        # --version as every program prints it, the version of --info; no pages folder needed.
        for args in (["--version"], ["-v"]):
            with self.subTest(args=args):
                result = run(args)
                self.assertEqual(result.returncode, 0, result.stderr)
                self.assertRegex(result.stdout, r"^vqWebServer version 15\.01, revision 28929 \(release "
                                                r"\d+\.\d+\.\d+\)\n$")

    def test_mistakes_are_refused_as_the_data_server_refuses_them(self):
        pages = tempfile.mkdtemp(prefix="vqweb-pages-")
        self.addCleanup(shutil.rmtree, pages, True)
        good = ["-r", pages, "--wait-on-exit", "0"]
        cases = [(good + ["8006"], "Unexpected argument '8006'; options are given as --name value."),
                 (good + ["--ip", "300.1.1.1"], "--ip 300.1.1.1 is not an IP address."),
                 (good + ["--ip", "webpc.lab"], "--ip webpc.lab is not an IP address."),
                 # The data server's address is checked as the listen address is.
                 (good + ["--server-ip", "1.2.3.400"], "--server-ip 1.2.3.400 is not an IP address."),
                 (good + ["--server-ip", "dataserver.lab"], "--server-ip dataserver.lab is not an IP address."),
                 (good + ["--server-ip", "127.0.0.1:8004"], "--server-ip 127.0.0.1:8004 is not an IP address."),
                 (good + ["--debug", "9"], "--debug 9 is no debug level. The levels are 0 (trace) to 6 (status)."),
                 (good + ["--port", "70000"], "Port 70000 is out of range. A port is 0 to 65535."),
                 (good + ["--server-port", "0"], "Port 0 is out of range. A port is 1 to 65535."),
                 (good + ["--server-port", "x"], "Port x is not a number.")]
        for args, sentence in cases:
            with self.subTest(args=args):
                result = run(args)
                self.assertEqual(result.returncode, 1)
                self.assertEqual(result.stderr.splitlines(),
                                 ["Exception: " + sentence, "See '%s --help' for the options." % program()])
                self.assertEqual(result.stdout, "")

    def test_a_start_without_the_pages_folder_is_refused_with_its_name_and_the_option(self):
        home = tempfile.mkdtemp(prefix="vqweb-home-")
        self.addCleanup(shutil.rmtree, home, True)
        env = dict(os.environ, HOME=home)
        env.pop("VQWEBSERVER", None)
        default = os.path.join(home, "Tarnwick", "Corvix", "WebServer", "html")
        for args, folder, given in (([], default, " (the default without -r)"),
                                    (["-r", os.path.join(home, "no-such")], os.path.join(home, "no-such"), "")):
            with self.subTest(args=args):
                result = run(args + ["--port", "0", "--wait-on-exit", "0"], env=env)
                self.assertEqual(result.returncode, 1)
                self.assertIn("Exception: The resource folder '%s'%s is not there. Give the folder of the web pages "
                              "with -r (--resource-path)" % (folder, given), result.stderr)
                self.assertEqual(result.stdout, "")


class Lifecycle(unittest.TestCase):

    def setUp(self):
        self.env, self.log_dir = own_log_env()
        self.addCleanup(shutil.rmtree, self.log_dir, True)

    def server(self, args=(), env=None, port=None):
        s = WebServerProcess(program(fixtures=True), args, env=env or self.env, port=port)
        self.addCleanup(s.close)
        return s

    def test_signals_stop_in_order_with_their_exit_codes(self):
        for sig, code in ((signal.SIGTERM, 0), (signal.SIGINT, 1), (signal.SIGQUIT, 1), (signal.SIGHUP, 1)):
            with self.subTest(signal=sig):
                s = self.server().start()
                s.new_session()
                self.assertEqual(s.stop(sig), code)
                log = s.log_text()
                self.assertIn("Stopped by signal %d: " % sig, log)
                self.assertEqual(log.count("handle_accept got an error "), 1)
                self.assertEqual(log.count("Server::stop was called "), 2)
                self.assertEqual(log.count("Server deconstruction end "), 1)
                self.assertIn("Request Handler: Session cleared " + "*" * 35, log)
                self.assertNotIn("Press any key", log)

    def test_a_session_caught_in_its_work_does_not_keep_the_stop(self):
        s = self.server().start()
        token = s.new_session()
        number = re.findall(r"Creating new session with id '([^']+)'", s.log_text())[-1]
        # A poll that does not come back holds the session, and its stop.
        caught = socket.create_connection(("127.0.0.1", s.port))
        self.addCleanup(caught.close)
        caught.sendall(("POST /pollAJAX HTTP/1.0\r\nHost: %s\r\nvqSessionId: %s\r\nContent-Length: 4\r\n\r\nhang"
                        % (s.host(), token)).encode())

        def held():
            try:
                s.request("POST", "/pollAJAX", headers=[("vqSessionId", token)], body=b"probe", timeout=1.0)
            except OSError:
                return True
            return False
        self.assertTrue(wait_until(held, timeout=30, interval=0.2), s.log_text()[-3000:])
        signalled = time.monotonic()
        s.proc.send_signal(signal.SIGTERM)
        try:
            s.proc.wait(timeout=30)
        except subprocess.TimeoutExpired:
            self.fail("the stop waits for the caught session:\n" + s.log_text()[-3000:])
        took = time.monotonic() - signalled
        print("stopped %.2f s after SIGTERM" % took)
        self.assertLess(took, 8.0, s.log_text()[-3000:])
        # Not the orderly stop's 0, and the log says which session it left.
        self.assertEqual(s.proc.returncode, 1)
        self.assertIn("Browser session %s did not end within 4 s; the web server exits without waiting for it any "
                      "longer." % number, s.log_text())

    def test_listens_on_loopback_only_by_default(self):
        s = self.server().start()
        with self.assertRaises(OSError):
            socket.create_connection(("127.0.0.2", s.port), timeout=5).close()
        self.assertNotIn("there is no login", s.log_text())

    def test_another_loopback_address_takes_its_own_host_name(self):
        s = self.server(["--ip", "127.0.0.2"]).start()
        for host, status in (("127.0.0.2:%d" % s.port, 404), ("localhost:%d" % s.port, 404),
                             ("127.0.0.3:%d" % s.port, 403)):
            with self.subTest(host=host):
                reply = vqwebserver.http_request(s.port, "GET", "/none.txt", host=host, address="127.0.0.2")
                self.assertEqual(reply.status, status)

    def test_all_addresses_open_behind_a_login(self):
        # In a network namespace of its own, so that nothing outside this
        # process can reach the open server.
        if shutil.which("unshare") is None or subprocess.run(["unshare", "-n", "true"]).returncode != 0:
            self.skipTest("unshare -n is not available")
        # The login names each address of the namespace's interfaces; with
        # none up, this computer's own.
        up = 'ip link set lo up && ip addr add 127.0.1.6/8 dev lo && exec "$@"'
        for prefix, hosts in ((["unshare", "-n"], ["127.0.0.1"]),
                              (["unshare", "-n", "sh", "-c", up, "sh"], ["127.0.0.1", "127.0.1.6"])):
            with self.subTest(hosts=hosts):
                s = WebServerProcess(program(), ["--ip", "0.0.0.0"], env=self.env)
                self.addCleanup(s.close)
                s.binary_prefix = prefix
                s.start()
                lines = "".join(r"\n    http://%s:%d/\?token=([0-9a-f]{32})" % (re.escape(h), s.port) for h in hosts)
                found = re.search(r"Log in at:%s\n" % lines, s.log_text())
                self.assertIsNotNone(found, s.log_text())
                self.assertEqual(len(set(found.groups())), 1)
                self.assertEqual(s.stop(signal.SIGTERM), 0)
        # Printed on the console, never written to the log.
        logs = [os.path.join(top, name) for top, _, names in os.walk(self.log_dir) for name in names]
        self.assertTrue(logs)
        for name in logs:
            with open(name, errors="replace") as f:
                self.assertNotIn(found.group(1), f.read())

    def test_an_unsafe_token_file_ends_the_start_up(self):
        folder = tempfile.mkdtemp(prefix="vqweb-tokens-")
        os.chmod(folder, 0o755)
        self.addCleanup(shutil.rmtree, folder, True)
        good = "a" * 16 + "-._~0123456789"
        nobody = 65534
        # A server run as another user than root (the packaged service).
        as_nobody = ["setpriv", "--reuid=%d" % nobody, "--regid=%d" % nobody, "--clear-groups"]
        root = os.geteuid() == 0
        # Its own log folder, and a folder it may write.
        nobody_env, nobody_logs = own_log_env()
        self.addCleanup(shutil.rmtree, nobody_logs, True)
        open_folder = os.path.join(folder, "open")
        os.mkdir(open_folder)
        os.chmod(open_folder, 0o777)
        # (lines, mode, owner, run as, what the operator is told)
        cases = [((good, "b" * 20), 0o640, None, [], "chmod 600"),
                 ((good,), 0o604, None, [], "chmod 600"),
                 (("abc def;ghi=0123456789",), 0o600, None, [], "no browser could log in with it"),
                 ((good, "view token;0123456789"), 0o600, None, [], "no browser could log in with it"),
                 ((good, good), 0o600, None, [], "view-only token is the access token")]
        if root:
            cases += [
                # Another user's file: that user could read and change the tokens.
                ((good,), 0o600, (nobody, nobody), [], "belongs to the user nobody"),
                ((good,), 0o400, (nobody, 0), [], "chown root"),
                # Root's file open to all, read by a server that is not root: the
                # mend keeps it readable by the server's group, not chmod 600.
                ((good,), 0o644, (0, 0), as_nobody, "chgrp nogroup '%s' && chmod 0640 '%s'"),
                ((good,), 0o640, (0, 0), as_nobody, "chgrp nogroup"),
                # Root's file made anew with chmod 600: the server, reading it by
                # its group, is shut out and told how to let it in.
                ((good,), 0o600, (0, 0), as_nobody, "Permission denied; the server reads it by its group: "
                 "chgrp nogroup '%s' && chmod 0640 '%s'"),
            ]
        for number, (lines, mode, owner, prefix, told) in enumerate(cases):
            with self.subTest(lines=lines, mode=oct(mode), owner=owner, run_as=prefix[1:2]):
                name = os.path.join(folder, "tokens%d" % number)
                with open(name, "w") as out:
                    out.write("\n".join(lines) + "\n")
                os.chmod(name, mode)
                if owner:
                    os.chown(name, *owner)
                s = self.server(["--require-token", "1", "--token-file", name], port=0)
                proc = subprocess.run(prefix + s.command(), stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                      stderr=subprocess.STDOUT, text=True, timeout=60,
                                      env=nobody_env if prefix else self.env)
                self.assertEqual(proc.returncode, 1, proc.stdout)
                self.assertIn(told.replace("%s", name), proc.stdout)
                if "chgrp" in told:
                    self.assertNotIn("chmod 600", proc.stdout)
                self.assertNotIn("Listening on", proc.stdout)
                for line in lines:
                    self.assertNotIn(line, proc.stdout, "a token is never shown")
        # The same file, the owner's alone, starts the server; so does root's
        # file that only the server's group reads, as the package makes it.
        name = os.path.join(folder, "tokens0")
        os.chmod(name, 0o600)
        self.server(["--require-token", "1", "--token-file", name]).start()
        if root:
            os.chown(name, 0, nobody)
            os.chmod(name, 0o640)
            s = WebServerProcess(program(fixtures=True), ["--require-token", "1", "--token-file", name],
                                 folder=open_folder, env=nobody_env)
            self.addCleanup(s.close)
            s.binary_prefix = as_nobody
            s.start()

    def test_port_in_use_ends_the_start_up(self):
        blocker = socket.socket()
        blocker.bind(("127.0.0.1", 0))
        blocker.listen(1)
        self.addCleanup(blocker.close)
        port = blocker.getsockname()[1]
        s = self.server(port=port)
        proc = subprocess.run(s.command(), stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                              stderr=subprocess.STDOUT, text=True, timeout=60, env=self.env)
        self.assertEqual(proc.returncode, 1)
        self.assertIn("VQSocketException\nbind: Address already in use\n\nAn error occurred", proc.stdout)
        self.assertIn("- Another application on the computer is using port %d.\n- The firewall or anti-virus "
                      "program is restricting access to port %d.\n" % (port, port), proc.stdout)

    def test_a_failed_start_waits_for_a_key_when_asked(self):
        # Whoever started it at a console reads the failure before the
        # window closes; the key is read from the terminal itself.
        blocker = socket.socket()
        blocker.bind(("127.0.0.1", 0))
        blocker.listen(1)
        self.addCleanup(blocker.close)
        cmd = self.server(port=blocker.getsockname()[1]).command()
        cmd[cmd.index("--wait-on-exit") + 1] = "1"
        with vqterminal.Terminal(cmd, env=self.env) as console:
            self.assertTrue(console.read_until(b"Press any key to exit ...", 60), console.text())
            self.assertIn("bind: Address already in use", console.text())
            self.assertIsNone(console.proc.poll(), "it waits for the key")
            console.type(b"x")
            self.assertEqual(console.proc.wait(timeout=30), 1)

    def test_browser_is_opened_without_a_shell(self):
        for exit_code in (0, 3):
            with self.subTest(exit_code=exit_code):
                folder = tempfile.mkdtemp(prefix="vqweb-xdg-")
                self.addCleanup(shutil.rmtree, folder, True)
                record = os.path.join(folder, "args")
                script = os.path.join(folder, "xdg-open")
                with open(script, "w") as f:
                    f.write(FAKE_XDG_OPEN % (record, exit_code))
                os.chmod(script, stat.S_IRWXU)
                env = dict(self.env, PATH=folder + os.pathsep + os.environ.get("PATH", ""))
                s = self.server(["--auto-start", "1", "--debug", "2"], env=env).start()
                self.assertTrue(wait_until(lambda: os.path.exists(record)))
                with open(record) as f:
                    self.assertEqual(f.read(), "1\nhttp://127.0.0.1:%d\n" % s.port)
                failed = "Failed to open the web browser on URL 'http://127.0.0.1:%d'. Try to open it manually!" % s.port
                self.assertEqual(failed in s.log_text(), exit_code != 0)
                self.assertIn("There is no vqServer running which was started with user rights.", s.log_text())
                self.assertEqual(s.get("/missing.txt").status, 404)


if __name__ == "__main__":
    main()
