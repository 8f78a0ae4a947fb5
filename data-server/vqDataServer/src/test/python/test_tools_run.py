"""tools/run as a user starts it: the simulated lock-in it serves, and that a
stop signal ends every process it started and frees every port."""

import os
import pwd
import random
import signal
import socket
import stat
import struct
import subprocess
import sys
import tempfile
import time
import unittest

from e2e_common import binary, listening_addresses, main

import toolsrun

DEMOD_RECORD = 64

# A server that listens on its --port and, once the file named by
# FAKE_END_WHEN appears (at once when that is empty), says why it ends and
# ends with status 4: a server that dies at its start, or after it.
FAKE_SERVER = """#!%s
import os, socket, sys, time
port = int(sys.argv[sys.argv.index("--port") + 1])
listener = socket.socket()
listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
listener.bind(("127.0.0.1", port))
listener.listen()
when = os.environ.get("FAKE_END_WHEN", "")
while when and not os.path.exists(when):
    time.sleep(0.05)
print("%%s: the planted failure ends it" %% os.path.basename(sys.argv[0]), file=sys.stderr, flush=True)
sys.exit(4)
""" % sys.executable


def programs():
    found = {}
    for relative, variable in (("data-server/vqDataServer/vqDataServer", "VQ_DATASERVER"),
                               ("kt7-server/vqServerKT7/vqServerKT7", "VQ_SERVERKT7"),
                               ("vqTestSupport/vqSimDevice", "VQ_SIMDEVICE")):
        path = os.environ.get(variable)
        if not path or not os.access(path, os.X_OK):
            raise unittest.SkipTest("%s does not name its program" % variable)
        found[relative] = path
    return found


class ToolsRun(unittest.TestCase):
    def setUp(self):
        binary()
        self.programs = programs()

    def fake_server(self):
        folder = tempfile.mkdtemp(prefix="vq-fake-server-")
        self.addCleanup(lambda: subprocess.run(["rm", "-rf", folder]))
        path = os.path.join(folder, "fake")
        with open(path, "w") as f:
            f.write(FAKE_SERVER)
        os.chmod(path, os.stat(path).st_mode | stat.S_IXUSR)
        return path

    def test_a_bad_variable_stops_it_before_anything_is_built_or_started(self):
        rows = [("VQ_PORT", "abc", "VQ_PORT=abc is no port for the data server: give a number from 1 to 65535"),
                ("VQ_PORT", "70000", "VQ_PORT=70000 is no port for the data server"),
                ("VQ_PORT", "0", "VQ_PORT=0 is no port for the data server"),
                ("VQ_KT7_PORT", "40000", "VQ_KT7_PORT=40000 is no port for the older server: give a number from 1 "
                 "to 32767"),
                ("VQ_KT7_PORT", "-5", "VQ_KT7_PORT=-5 is no port for the older server"),
                ("VQ_WEB_PORT", "70000", "VQ_WEB_PORT=70000 is no port for the web server"),
                ("VQ_WEB_PORT", "abc", "VQ_WEB_PORT=abc is no port for the web server"),
                ("VQ_DEVICE_IP", "10.0.0.1", "VQ_DEVICE_IP=10.0.0.1 is no loopback address"),
                ("VQ_DEVICE_IP", "127.0.0.300", "VQ_DEVICE_IP=127.0.0.300 is no loopback address"),
                ("VQ_DEVICE_IP", "localhost", "VQ_DEVICE_IP=localhost is no loopback address"),
                ("VQ_KT7", "yes", "VQ_KT7=yes: give VQ_KT7=1 (on) or VQ_KT7=0 (off)."),
                ("VQ_WEB", "on", "VQ_WEB=on: give VQ_WEB=1 (on) or VQ_WEB=0 (off)."),
                ("VQ_SIM_DEVICE", "no", "VQ_SIM_DEVICE=no: give VQ_SIM_DEVICE=1"),
                ("VQ_BENCH", "2", "VQ_BENCH=2: give VQ_BENCH=1"),
                ("VQ_JOBS", "four", "VQ_JOBS=four: give how many compilers may run at once")]
        for variable, value, text in rows:
            with self.subTest(variable=variable, value=value), toolsrun.ToolsRun(self.programs) as run:
                run.env[variable] = value
                run.start()
                self.assertEqual(run.proc.wait(timeout=60), 2, run.log())
                log = run.log()
                self.assertIn("tools/run: " + text, log)
                # Refused before the build and before any program starts.
                self.assertNotIn("Built into", log)
                self.assertNotIn("Simulated device dev0", log)
                self.assertFalse(toolsrun.listening("127.0.0.1", run.kt7_port), log)
                self.assertFalse(toolsrun.listening(run.device_ip, 8010), log)

    def test_two_servers_on_one_port_are_refused_before_anything_starts(self):
        with toolsrun.ToolsRun(self.programs) as run:
            run.env.update(VQ_WEB="1", VQ_WEB_PORT=str(run.port))
            run.start()
            self.assertEqual(run.proc.wait(timeout=60), 2, run.log())
            self.assertIn("tools/run: VQ_WEB_PORT=%d is the data server's port (VQ_PORT) too" % run.port, run.log())
            self.assertNotIn("Built into", run.log())

    def test_a_server_that_ends_stops_it_with_its_own_message(self):
        # The web server without its pages ends at its start by itself; the
        # planted servers end at their start, or once they were announced.
        fake = self.fake_server()
        rows = [("the web server without its pages", "vqWebServer/vqWebServer", os.environ.get("VQ_WEBSERVER"),
                 "vqWebServer", "The resource folder", False, 1),
                ("the older server at its start", "kt7-server/vqServerKT7/vqServerKT7", fake, "vqServerKT7",
                 "vqServerKT7: the planted failure ends it", False, 4),
                ("the older server while it runs", "kt7-server/vqServerKT7/vqServerKT7", fake, "vqServerKT7",
                 "vqServerKT7: the planted failure ends it", True, 4),
                ("the web server while it runs", "vqWebServer/vqWebServer", fake, "vqWebServer",
                 "vqWebServer: the planted failure ends it", True, 4),
                ("the data server at its start", "data-server/vqDataServer/vqDataServer", fake, "vqDataServer",
                 "vqDataServer: the planted failure ends it", False, 4)]
        for name, relative, program, server, message, later, status in rows:
            if not program:
                self.skipTest("VQ_WEBSERVER does not name the web server")
            with self.subTest(name):
                planted = dict(self.programs)
                planted[relative] = program
                signal_file = os.path.join(tempfile.mkdtemp(prefix="vq-fake-end-"), "end")
                self.addCleanup(lambda f=signal_file: subprocess.run(["rm", "-rf", os.path.dirname(f)]))
                env = dict(os.environ, VQ_WEB="1" if server == "vqWebServer" else "0",
                           FAKE_END_WHEN=signal_file if later else "")
                with toolsrun.ToolsRun(planted, env) as run:
                    run.env["VQ_WEB_PORT"] = str(toolsrun.vqsession.free_port())
                    run.start()
                    announced = "\n%s on 127.0.0.1 port" % server
                    if later:
                        self.assertTrue(toolsrun.wait_until(lambda: announced in run.log(), 120), run.log())
                        started = toolsrun.children(run.proc.pid)
                        open(signal_file, "w").close()
                    self.assertEqual(run.proc.wait(timeout=120), 1, run.log())
                    log = run.log()
                    self.assertIn(message, log)
                    self.assertRegex(log, r"tools/run: %s \(pid \d+\) ended with exit status %d; stopping "
                                     r"everything tools/run started\." % (server, status))
                    if not later:
                        self.assertNotIn(announced, log)
                        self.assertNotIn("Then try the C API example", log)
                    else:
                        self.assertEqual([pid for pid in started if toolsrun.alive(pid)], [], log)
                    # Nothing it started runs on.
                    for host, port in (("127.0.0.1", run.port), ("127.0.0.1", run.kt7_port), (run.device_ip, 8010)):
                        self.assertFalse(toolsrun.listening(host, port), "%s port %d still served\n%s" %
                                         (host, port, log))

    def test_the_start_line_says_whom_the_data_server_takes_clients_from(self):
        # A planted data server that runs on: only the line before its start is read.
        fake = self.fake_server()
        rows = [("no option", [], "from this machine only"),
                ("--open-override 1", ["--open-override", "1"], "from any address: --open-override"),
                ("--open-override=1", ["--open-override=1"], "from any address: --open-override"),
                ("--open-override alone", ["--open-override"], "from any address: --open-override"),
                ("--open-override 0", ["--open-override", "0"], "from this machine only")]
        for name, args, reach in rows:
            with self.subTest(name):
                planted = dict(self.programs)
                planted["data-server/vqDataServer/vqDataServer"] = fake
                never = os.path.join(tempfile.mkdtemp(prefix="vq-fake-end-"), "never")
                self.addCleanup(lambda f=never: subprocess.run(["rm", "-rf", os.path.dirname(f)]))
                env = dict(os.environ, VQ_WEB="0", VQ_KT7="0", VQ_SIM_DEVICE="0", FAKE_END_WHEN=never)
                with toolsrun.ToolsRun(planted, env) as run:
                    run.start(args)
                    announced = "\nvqDataServer on 127.0.0.1 port"
                    self.assertTrue(toolsrun.wait_until(lambda: announced in run.log(), 120), run.log())
                    self.assertIn("Starting vqDataServer on port %d (client sessions %s)." % (run.port, reach),
                                  run.log())

    def test_the_simulated_device_is_a_lock_in_on_a_resonance(self):
        with toolsrun.ToolsRun(self.programs) as run:
            s = run.start().wait_connected()
            self.addCleanup(s.close)
            self.assertAlmostEqual(s.get("/dev0/oscs/0/freq").records[-1][1], 100e3, delta=1e-3)
            self.assertEqual(s.get("/dev0/demods/0/enable").records[-1][1], 1)
            self.assertEqual(s.get("/dev0/demods/0/order").records[-1][1], 3)
            self.assertAlmostEqual(s.get("/dev0/demods/0/rate").records[-1][1], 1000, delta=1)
            self.assertAlmostEqual(s.get("/dev0/demods/0/timeconstant").records[-1][1], 1e-3, delta=1e-9)
            # On the resonance: the amplitude A = 0.1 V, in phase (X), Y near 0.
            s.subscribe("/dev0/demods/0/sample")
            body = s.poll_data(lambda b: b.path.upper() == "/DEV0/DEMODS/0/SAMPLE", 10)
            last = len(body.records) - DEMOD_RECORD
            x, y, frequency = struct.unpack_from("<ddd", body.records, last + 8)
            self.assertAlmostEqual(frequency, 100e3, delta=1e-3)
            self.assertAlmostEqual(x, 0.1, delta=1e-3)
            self.assertAlmostEqual(y, 0.0, delta=1e-3)

    def test_the_install_works_after_its_build(self):
        with toolsrun.ToolsRun(self.programs) as run:
            run.start().wait_connected().close()
            prefix = os.path.join(run.root, "prefix")
            result = subprocess.run(["cmake", "--install", os.path.join(run.root, "build", "release"), "--prefix",
                                     prefix], capture_output=True, text=True, timeout=120)
            self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
            self.assertTrue(os.path.exists(os.path.join(prefix, "share", "made")))

    def test_sim_options_reach_the_simulated_device(self):
        env = dict(os.environ, VQ_SIM_OPTIONS="--osc-freq 99e3  --order 5")
        with toolsrun.ToolsRun(self.programs, env) as run:
            s = run.start().wait_connected()
            self.addCleanup(s.close)
            self.assertAlmostEqual(s.get("/dev0/oscs/0/freq").records[-1][1], 99e3, delta=1e-3)
            self.assertEqual(s.get("/dev0/demods/0/order").records[-1][1], 5)

    def test_a_mistake_in_the_sim_options_stops_it_before_the_build(self):
        rows = [("--order 9", "bad value for --order: 9"),
                ("--noise", "--noise takes a value, and none is given."),
                ("--no-such 1", "unknown option --no-such.")]
        for options, reason in rows:
            with self.subTest(options), toolsrun.ToolsRun(self.programs, dict(os.environ,
                                                                               VQ_SIM_OPTIONS=options)) as run:
                run.start()
                self.assertEqual(run.proc.wait(timeout=120), 2, run.log())
                log = run.log()
                # The device's usage first, the one-line reason last, where the eye lands.
                self.assertIn("usage: vqSimDevice", log)
                self.assertEqual(log.rstrip("\n").split("\n")[-1], 'tools/run: VQ_SIM_OPTIONS="%s" is refused: %s '
                                 "(vqSimDevice --help lists its options)." % (options, reason))
                self.assertEqual(run.compiles(), [], log)
                self.assertNotIn("Built into", log)
                self.assertFalse(toolsrun.listening("127.0.0.1", run.kt7_port), log)

    def test_help_prints_its_own_usage_without_building(self):
        with toolsrun.ToolsRun(self.programs) as run:
            run.start(["--help"])
            self.assertEqual(run.proc.wait(timeout=60), 0, run.log())
            log = run.log()
            self.assertTrue(log.startswith("Usage: tools/run [vqDataServer options]\n"), log)
            for text in ("vqDataServer", "vqSimDevice", "vqServerKT7", "vqWebServer", "VQ_PORT=", "VQ_DEVICE_IP=",
                         "VQ_SIM_OPTIONS=", "VQ_KT7_PORT=", "VQ_WEB_PORT=", "VQ_JOBS="):
                self.assertIn(text, log)
            # Not the data server's help, and nothing built or started.
            self.assertNotIn("Options:", log)
            self.assertNotIn("Built into", log)

    def leftover_device(self, address, parent_stays, user=None):
        """A simulated device on the address: left to init, as a tools/run
        killed hard leaves it, or with its parent (this test) still running;
        as another user where `user` is given."""
        with open(os.path.join(toolsrun.ROOT, "tools", "sim-device.options")) as f:
            options = f.read().split()
        command = [self.programs["vqTestSupport/vqSimDevice"], "--address", address, "--stdin", "0"] + options
        if user is not None:
            command = ["setpriv", "--reuid", str(user.pw_uid), "--regid", str(user.pw_gid), "--clear-groups"] + command
        ready = tempfile.NamedTemporaryFile(prefix="vq-leftover-", mode="w+")
        self.addCleanup(ready.close)
        if parent_stays:
            device = subprocess.Popen(command, stdin=subprocess.DEVNULL, stdout=ready, stderr=subprocess.DEVNULL,
                                      start_new_session=True)
            self.addCleanup(device.wait, 10)
            self.addCleanup(device.kill)
            pid = device.pid
        else:
            # Its parent, a shell, ends at once: the device is left to init.
            shell = subprocess.run(["sh", "-c", 'setsid "$@" < /dev/null > %s 2> /dev/null & echo $!' % ready.name,
                                    "sh"] + command, capture_output=True, text=True, timeout=30)
            pid = int(shell.stdout.split()[0])
            self.addCleanup(lambda: os.kill(pid, signal.SIGKILL) if toolsrun.alive(pid) else None)
        def ready_line():
            with open(ready.name) as f:
                return f.read().startswith("READY")
        self.assertTrue(toolsrun.wait_until(ready_line, 30))
        return pid

    def test_a_simulated_device_on_the_address_is_named_with_whose_it_is(self):
        rows = [("left running by a tools/run killed hard", False, None),
                ("still served by its tools/run", True, None)]
        if os.geteuid() == 0:
            rows.append(("another user's", True, pwd.getpwnam("nobody")))
        for name, parent_stays, user in rows:
            with self.subTest(name), toolsrun.ToolsRun(self.programs) as run:
                pid = self.leftover_device(run.device_ip, parent_stays, user)
                run.start()
                self.assertEqual(run.proc.wait(timeout=120), 1, run.log())
                log = run.log()
                prefix = "tools/run: %s port 8010, the simulated device's address, is in use by process %d " \
                         "(vqSimDevice)" % (run.device_ip, pid)
                self.assertIn(prefix, log)
                if not parent_stays:
                    self.assertIn(prefix + ", whose tools/run has ended: perhaps one killed hard. Stop it "
                                  "(kill %d), or give another address: VQ_DEVICE_IP=" % pid, log)
                else:
                    # Someone's work: no kill is suggested.
                    self.assertNotIn("kill", log)
                    if user is not None:
                        self.assertIn(prefix + " of user nobody", log)
                    self.assertIn(", started by process %d (" % os.getpid(), log)
                    self.assertIn("which still runs: that is not this run's to stop. Give another address: "
                                  "VQ_DEVICE_IP=", log)
                # The address suggested is free, and is another.
                suggested = log.split("VQ_DEVICE_IP=")[-1].split()[0]
                self.assertNotEqual(suggested, run.device_ip)
                self.assertFalse(toolsrun.listening(suggested, 8010), log)
                self.assertNotIn("did not start", log)
                # Checked before any server starts; the device is not its to stop.
                self.assertNotIn("vqServerKT7 on", log)
                self.assertFalse(toolsrun.listening("127.0.0.1", run.kt7_port), log)
                self.assertTrue(toolsrun.alive(pid))

    def test_a_busy_port_is_named_with_the_variable_that_moves_it(self):
        with toolsrun.ToolsRun(self.programs) as run, socket.socket() as holder:
            holder.bind(("127.0.0.1", run.port))
            holder.listen()
            run.start()
            self.assertEqual(run.proc.wait(timeout=120), 1, run.log())
            log = run.log()
            self.assertIn("tools/run: 127.0.0.1 port %d, the data server's, is in use by process %d" %
                          (run.port, os.getpid()), log)
            self.assertIn("give the data server another port: VQ_PORT=<port> tools/run", log)
            self.assertNotIn("Starting vqDataServer", log)

    def test_a_busy_port_is_told_before_the_build(self):
        # A fresh configure: nothing configured or compiled before the refusal.
        rows = [("VQ_PORT", "the data server", {}),
                ("VQ_KT7_PORT", "the older server", {"VQ_KT7": "1"}),
                ("VQ_WEB_PORT", "the web server", {"VQ_WEB": "1"})]
        for variable, what, switches in rows:
            with self.subTest(variable), toolsrun.ToolsRun(self.programs) as run, socket.socket() as holder:
                if variable == "VQ_WEB_PORT":
                    run.env[variable] = str(toolsrun.vqsession.free_port())
                holder.bind(("127.0.0.1", int(run.env[variable])))
                holder.listen()
                run.env.update(switches)
                run.start()
                self.assertEqual(run.proc.wait(timeout=120), 1, run.log())
                log = run.log()
                self.assertIn("tools/run: 127.0.0.1 port %s, %s's, is in use by process %d" %
                              (run.env[variable], what, os.getpid()), log)
                self.assertIn("give %s another port: %s=<port> tools/run" % (what, variable), log)
                self.assertEqual(run.compiles(), [], log)
                self.assertFalse(os.path.exists(os.path.join(run.root, "build", "release", "CMakeCache.txt")), log)

    def test_a_second_start_waits_for_the_first_ones_build(self):
        gate = os.path.join(tempfile.mkdtemp(prefix="vq-gate-"), "open")
        self.addCleanup(lambda: subprocess.run(["rm", "-rf", os.path.dirname(gate)]))
        env = dict(os.environ, VQ_KT7="0", VQ_SIM_DEVICE="0", FAKE_COMPILE_GATE=gate)
        with toolsrun.ToolsRun(self.programs, env) as first, toolsrun.ToolsRun(self.programs, env,
                                                                                share=first) as second:
            first.start()
            self.assertTrue(toolsrun.wait_until(lambda: first.compiles() != [], 120), first.log())
            second.start()
            waits = "tools/run: another tools/run (process %d) is building %s/build/release; waiting for its " \
                    "build to end (Ctrl-C stops this one)." % (first.proc.pid, first.root)
            self.assertTrue(toolsrun.wait_until(lambda: waits in second.log() or second.proc.poll() is not None,
                                                120), second.log())
            self.assertIn(waits, second.log())
            open(gate, "w").close()
            # Both run, from the one build.
            first.wait_connected(device=False).close()
            second.wait_connected(device=False).close()
            self.assertEqual(len(first.compiles()), 1, first.log() + second.log())
            self.assertIn("Built into", second.log())

    def test_a_stop_during_the_build_stops_its_compiler(self):
        cases = [("SIGTERM to the script", signal.SIGTERM, False, 143),
                 ("Ctrl-C on its terminal", signal.SIGINT, True, 130)]
        for name, sig, to_group, status in cases:
            gate = os.path.join(tempfile.mkdtemp(prefix="vq-gate-"), "never")
            self.addCleanup(lambda g=gate: subprocess.run(["rm", "-rf", os.path.dirname(g)]))
            with self.subTest(name), toolsrun.ToolsRun(self.programs, dict(os.environ, FAKE_COMPILE_GATE=gate)) as run:
                run.start()
                self.assertTrue(toolsrun.wait_until(lambda: run.compiles() != [], 120), run.log())
                compiler = run.compiles()[0]
                run.signal(sig, to_group)
                self.assertEqual(run.proc.wait(timeout=60), status, run.log())
                self.assertTrue(toolsrun.wait_until(lambda: not toolsrun.alive(compiler), 10),
                                "the compiler runs on\n" + run.log())
                self.assertNotIn("Built into", run.log())

    def test_build_folders_it_cannot_use_are_named_with_the_fix(self):
        with self.subTest("another generator"), toolsrun.ToolsRun(self.programs) as run:
            release = os.path.join(run.root, "build", "release")
            with open(os.path.join(release, "CMakeCache.txt"), "w") as f:
                f.write("CMAKE_GENERATOR:INTERNAL=Unix Makefiles\nCMAKE_HOME_DIRECTORY:INTERNAL=%s\n" % run.root)
            run.start()
            self.assertEqual(run.proc.wait(timeout=120), 2, run.log())
            self.assertEqual(run.log().rstrip("\n").split("\n")[-1],
                             'tools/run: %s was configured with the generator "Unix Makefiles", and tools/run '
                             "builds it with Ninja: remove that folder (rm -rf %s) and run tools/run again." %
                             (release, release))
        if subprocess.run(["unshare", "-m", "true"], capture_output=True).returncode != 0:
            self.skipTest("no mount namespace for a full disk")
        with self.subTest("a full disk"), toolsrun.ToolsRun(self.programs, dict(os.environ,
                                                                             VQ_SIM_DEVICE="0")) as run:
            # The build folder on a small file system of its own, which the
            # compile fills.
            release = os.path.join(run.root, "build", "release")
            with open(os.path.join(run.root, "compile"), "a") as f:
                f.write('head -c 4000000 /dev/zero > "$1.big" || exit 1\n')
            run.proc = subprocess.Popen(["unshare", "-m", "sh", "-c", 'mount -t tmpfs -o size=2m tmpfs "$1" && '
                                         'exec bash "$2"', "sh", release, os.path.join(run.root, "tools", "run")],
                                        stdin=subprocess.DEVNULL, stdout=run.output, stderr=subprocess.STDOUT,
                                        env=run.env, start_new_session=True, cwd=run.root)
            self.assertEqual(run.proc.wait(timeout=120), 1, run.log())
            self.assertRegex(run.log().rstrip("\n").split("\n")[-1],
                             r"^tools/run: the build stopped with \d+ MB left on the disk of %s: the disk is full. "
                             r"Free some space there \(the release build takes about 2 GB\) and run tools/run "
                             r"again\.$" % release)

    def test_a_bare_switch_is_on_last_and_before_another_option(self):
        # Every program's switch that may be given alone, at the end of its
        # command line and followed by another option.
        fake_ip = "127.0.%d.%d" % (random.randint(1, 250), random.randint(2, 250))
        for args in (["--open-override"], ["--open-override", "--debug", "3"]):
            with self.subTest(program="vqDataServer", args=args), \
                    toolsrun.ToolsRun(self.programs, dict(os.environ, VQ_KT7="0", VQ_SIM_DEVICE="0")) as run:
                run.start(args)
                run.wait_connected(device=False).close()
                self.assertIn("Starting vqDataServer on port %d (client sessions from any address: --open-override)"
                              % run.port, run.log())
                self.assertEqual(listening_addresses(run.port), {"0.0.0.0"}, run.log())
        kt7 = self.programs["kt7-server/vqServerKT7/vqServerKT7"]
        for position in ("last", "before another option"):
            port = toolsrun.free_kt7_port()
            args = ["--port", str(port), "--open-override"] if position == "last" else \
                ["--open-override", "--port", str(port)]
            with self.subTest(program="vqServerKT7", args=args):
                server = subprocess.Popen([kt7] + args, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                          stderr=subprocess.DEVNULL)
                self.addCleanup(server.wait, 30)
                self.addCleanup(server.terminate)
                self.assertTrue(toolsrun.wait_until(lambda: listening_addresses(port) or server.poll() is not None, 60))
                self.assertEqual(listening_addresses(port), {"0.0.0.0"}, server.poll())
        sim = self.programs["vqTestSupport/vqSimDevice"]
        for args in (["--single-host"], ["--single-host", "--order", "5"]):
            with self.subTest(program="vqSimDevice", args=args):
                result = subprocess.run([sim, "--address", fake_ip, "--stdin", "0"] + args + ["--check"],
                                        capture_output=True, text=True, timeout=30)
                self.assertEqual(result.returncode, 0, result.stderr)

    def test_every_program_names_its_revision(self):
        programs = dict(self.programs)
        if os.environ.get("VQ_WEBSERVER"):
            programs["vqWebServer/vqWebServer"] = os.environ["VQ_WEBSERVER"]
        for relative, path in sorted(programs.items()):
            name = os.path.basename(relative)
            with self.subTest(name):
                result = subprocess.run([path, "--version"], capture_output=True, text=True, timeout=30)
                self.assertEqual(result.returncode, 0, result.stderr)
                self.assertRegex(result.stdout, r"^%s version \d+\.\d+, revision \d+ \(release \d+\.\d+\.\d+\)\n$"
                                 % name)

    def test_stop_signals_end_everything_it_started(self):
        cases = [("SIGTERM to the script", signal.SIGTERM, False, 143),
                 ("Ctrl-C on its terminal", signal.SIGINT, True, 130),
                 ("SIGHUP to the script", signal.SIGHUP, False, 129)]
        for name, sig, to_group, status in cases:
            with self.subTest(name), toolsrun.ToolsRun(self.programs) as run:
                run.start().wait_connected().close()
                started = toolsrun.children(run.proc.pid)
                self.assertEqual(len(started), 3, run.log())
                run.signal(sig, to_group)
                self.assertEqual(run.proc.wait(timeout=60), status, run.log())
                log = run.log()
                self.assertEqual([pid for pid in started if toolsrun.alive(pid)], [], log)
                for host, port in (("127.0.0.1", run.port), ("127.0.0.1", run.kt7_port), (run.device_ip, 8010)):
                    self.assertFalse(toolsrun.listening(host, port), "%s port %d still served\n%s" % (host, port, log))
                # The device outlives the servers: an orderly stop logs no error.
                self.assertNotIn("[error]", log)
                if to_group:
                    self.assertIn("Received SIGINT, stopping the server.", log)


if __name__ == "__main__":
    main()
