"""Command line, information outputs, start-up errors and the orderly end."""

import os
import re
import shutil
import signal
import socket
import tempfile
import unittest
import uuid

from e2e_common import binary, main, vqserver, vqsession, vqterminal

OPTIONS_IN_ORDER = ["--help", "--version", "--port", "--open-override", "--debug", "--device-ip", "--device-port",
                    "--interface-ip", "--interface-usb", "--interface-pcie", "--auto-connect", "--device-serial",
                    "--buffer-size", "--wait-on-exit", "--info"]


def own_log_user():
    """An environment whose USER names a log directory of this test alone,
    and that directory (removed again by the caller)."""
    user = "e2e" + uuid.uuid4().hex[:12]
    env = dict(os.environ, USER=user)
    return env, "/tmp/vqDataServerLog_" + user


class InformationOutputs(unittest.TestCase):
    def test_info_items(self):
        cases = [("product", 0, "Tarnwick Corvix Data Server\n"), ("version", 0, "15.01\n"),
                 ("Version", 0, "15.01\n"), ("REVISION", 0, "28929\n"),
                 ("build", 1, "Error: unrecognized argument for option '--info'\n")]
        for item, status, output in cases:
            with self.subTest(item=item):
                result = vqserver.run_once(binary(), ["--info", item])
                self.assertEqual((result.returncode, result.stdout), (status, output))
        self.assertEqual(vqserver.run_once(binary(), ["-i", "version"]).stdout, "15.01\n")

    def test_version_as_every_program_prints_it(self):
        env, log_dir = own_log_user()
        for args in (["--version"], ["-v"], ["--port", "1", "--version"]):
            with self.subTest(args=args):
                result = vqserver.run_once(binary(), args, env=env)
                self.assertEqual(result.returncode, 0, result.stderr)
                self.assertRegex(result.stdout, r"^vqDataServer version 15\.01, revision 28929 \(release "
                                                r"\d+\.\d+\.\d+\)\n$")
        self.assertFalse(os.path.exists(log_dir), "--version set up logging")

    def test_help(self):
        env, log_dir = own_log_user()
        result = vqserver.run_once(binary(), ["-h"], env=env)
        self.assertFalse(os.path.exists(log_dir), "help set up logging")
        self.assertNotIn("Log file", result.stdout)
        self.assertEqual(result.returncode, 0)
        self.assertIn("Options:", result.stdout)
        positions = [result.stdout.find(option) for option in OPTIONS_IN_ORDER]
        self.assertNotIn(-1, positions, result.stdout)
        self.assertEqual(positions, sorted(positions), "options out of order")
        for text in ["Produce help message", "The port on which the server should listen", "(=8004)",
                     "Session buffer size (>=32768)", "(=65536)"]:
            self.assertIn(text, result.stdout)
        self.assertIn("Tarnwick Corvix Data Server version 15.01, revision 28929", result.stdout + result.stderr)


class StartupErrors(unittest.TestCase):
    def assertFailsToStart(self, args, text):
        result = vqserver.run_once(binary(), args)
        self.assertNotEqual(result.returncode, 0, result.stdout + result.stderr)
        self.assertIn(text, result.stdout + result.stderr)
        return result

    def test_bad_options(self):
        port = str(vqsession.free_port())
        self.assertFailsToStart(["--port", port, "--no-such-option", "1"], "Exception: ")
        self.assertFailsToStart(["--port", port, "--port", "x"], "Exception: ")
        # A switch with a word that is no switch's value is a parsing error.
        self.assertFailsToStart(["--port", port, "--open-override", "8100"], "Exception: ")

    def test_usage_error_ends_at_once_with_a_hint(self):
        env, log_dir = own_log_user()
        for args in (["--bogus"], ["--wait-on-exit", "1", "--port", "x"]):
            with self.subTest(args=args):
                result = vqserver.run_once(binary(), args, env=env)
                self.assertEqual(result.returncode, 1)
                self.assertIn("Exception: ", result.stderr)
                self.assertIn(" --help' for the options.", result.stderr)
                self.assertNotIn("Press any key", result.stdout)
        self.assertFalse(os.path.exists(log_dir), "a usage error set up logging")

    def test_port_in_use(self):
        with socket.socket() as holder:
            holder.bind(("127.0.0.1", 0))
            holder.listen()
            port = holder.getsockname()[1]
            self.assertFailsToStart(["--port", str(port)], "on 127.0.0.1 port %d (bind: " % port)

    def test_port_out_of_range(self):
        self.assertFailsToStart(["--port", "70000"], "Port 70000 is out of range.")

    def test_mistakes_are_named(self):
        cases = [(["8100"], "Unexpected argument '8100'"),
                 (["--port", "-1"], "Port -1 is out of range. A port is 0 to 65535."),
                 (["--port", "x"], "Port x is not a number."),
                 (["--device-ip", "127.0.0.2:8010"], "--device-ip 127.0.0.2:8010 is not an IP address"),
                 (["--device-port", "70000"], "Port 70000 is out of range. A port is 1 to 65535."),
                 (["--device-port", "0"], "Port 0 is out of range. A port is 1 to 65535."),
                 (["--device-port", "x"], "Port x is not a number."),
                 # Devices answer on 8010 only: another port would go unused.
                 (["--device-port", "9000"], "--device-port 9000: devices are reached on port 8010 only, so no "
                                             "other port is taken."),
                 # A switch takes its value: 1 or 0 (the older server takes it alone as well).
                 (["--open-override", "maybe"], "the argument ('maybe') for option '--open-override' is invalid")]
        for args, text in cases:
            with self.subTest(args=args):
                result = self.assertFailsToStart(args, text)
                self.assertEqual(result.returncode, 1)
                self.assertNotIn("Log file", result.stdout)

    def test_the_device_port_devices_answer_on_is_taken(self):
        with vqserver.ServerProcess(binary(), ["--device-port", "8010"]) as server:
            with server.session() as s:
                self.assertEqual(s.get("/vq/clockbase").count, 1)

    def test_static_address_without_the_ip_interface_is_named(self):
        # SAFE_ARGS switch the IP interface off.
        with vqserver.ServerProcess(binary(), ["--device-ip", "127.0.0.3"]) as server:
            self.assertTrue(server.wait_log("--device-ip 127.0.0.3 is not probed"), server.log_text()[-3000:])
            self.assertIn("--interface-ip 0", server.log_text())


class BufferSize(unittest.TestCase):
    def test_minimum_is_enforced_once(self):
        for size, warned in (("1000", True), ("32768", False)):
            with self.subTest(size=size), vqserver.ServerProcess(binary(), ["--buffer-size", size]) as server:
                with server.session() as s:
                    self.assertEqual(s.get("/vq/clockbase").count, 1)
                self.assertEqual(server.log_text().count("Forced session buffer minimum size 32k"), 1 if warned else 0)

    def test_value_larger_than_the_buffer_keeps_the_sessions(self):
        big = b"x" * 50000
        with vqserver.ServerProcess(binary(), ["--buffer-size", "32768"]) as server:
            with server.session() as watcher, server.session() as writer:
                watcher.subscribe("/vq/devices/discover")
                body = None
                for _ in range(10):
                    writer.set_bytes("/vq/devices/discover", big)
                    try:
                        body = watcher.poll_data(lambda b: b.path == "/VQ/DEVICES/DISCOVER", 0.5)
                        break
                    except vqsession.ReplyTimeout:
                        continue
                self.assertIsNotNone(body, "the large value never arrived")
                self.assertEqual(body.records[-1][1], big)
                self.assertEqual(writer.get("/vq/devices/discover").records[0][1], big)
                self.assertEqual(watcher.get("/vq/clockbase").count, 1)


class OrderlyEnd(unittest.TestCase):
    """SIGINT and SIGTERM stop the server as a key press does."""

    def test_stop_signals(self):
        for sig, name in ((signal.SIGINT, "SIGINT"), (signal.SIGTERM, "SIGTERM")):
            with self.subTest(signal=name), vqserver.ServerProcess(binary()) as server:
                with server.session() as s:
                    self.assertEqual(s.get("/vq/clockbase").count, 1)
                server.proc.send_signal(sig)
                self.assertEqual(server.proc.wait(timeout=30), 0, server.log_text()[-3000:])
                log = server.log_text()
                self.assertIn("Received %s, stopping the server." % name, log)
                self.assertIn("Stopped server loop.", log)
                self.assertNotIn("Press any key", log)
                # An orderly stop is neither an error nor a warning.
                self.assertNotIn("[error]", log)
                self.assertNotIn("[warning]", log)

    def test_start_up_names_the_log_file(self):
        # By hand: the per-user folder under /tmp. As a service: the logs
        # folder the service manager names (LOGS_DIRECTORY), the path the
        # system sees, so that the journal's line names a file one can open.
        env, log_dir = own_log_user()
        service_logs = tempfile.mkdtemp(prefix="vq-service-logs-")
        os.chmod(service_logs, 0o700)
        rows = [("by hand", env, log_dir), ("as a service", dict(env, LOGS_DIRECTORY=service_logs), service_logs)]
        try:
            for name, row_env, folder in rows:
                with self.subTest(name), vqserver.ServerProcess(binary(), env=row_env) as server:
                    found = re.search(r"^Log file: (\S+)$", server.log_text(), re.MULTILINE)
                    self.assertIsNotNone(found, server.log_text()[-3000:])
                    path = found.group(1)
                    self.assertEqual(os.path.dirname(path), folder)
                    with open(path) as f:
                        self.assertIn("Tarnwick Corvix Data Server version 15.01, revision 28929", f.read())
            runs = [f for f in os.listdir(log_dir) if f.startswith("vqDataServer_")]
            self.assertEqual(len(runs), 1, "the service's run logged into the per-user folder too: %s" % runs)
        finally:
            shutil.rmtree(log_dir, ignore_errors=True)
            shutil.rmtree(service_logs, ignore_errors=True)


class ConsoleEnd(unittest.TestCase):
    """A key pressed on the server's own terminal ends it in order."""

    def test_key_press_stops_the_server(self):
        port = vqsession.free_port()
        cmd = [binary(), "--port", str(port)] + vqserver.SAFE_ARGS[:-2] + ["--wait-on-exit", "1"]
        with vqterminal.Terminal(cmd) as console:
            self.assertTrue(console.read_until(b"Listening for client sessions", 30), console.text())
            with vqsession.Session("127.0.0.1", port) as s:
                self.assertEqual(s.get("/vq/clockbase").count, 1)
                console.type(b"q")
                self.assertTrue(console.read_until(b"Stopped server loop.", 10), console.text())
                self.assertTrue(console.read_until(b"Press any key to exit ...", 30), console.text())
                self.assertIsNone(console.proc.poll())
                console.type(b"x")
                self.assertEqual(console.proc.wait(timeout=10), 0)


if __name__ == "__main__":
    main()
