"""tools/run as a user starts it: the simulated lock-in it serves, and that a
stop signal ends every process it started and frees every port."""

import os
import signal
import socket
import struct
import subprocess
import time
import unittest

from e2e_common import binary, main

import toolsrun

DEMOD_RECORD = 64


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

    def test_a_mistake_in_the_sim_options_stops_it(self):
        env = dict(os.environ, VQ_SIM_OPTIONS="--order 9")
        with toolsrun.ToolsRun(self.programs, env) as run:
            run.start()
            self.assertEqual(run.proc.wait(timeout=120), 1, run.log())
            self.assertIn("vqSimDevice: bad value for --order: 9", run.log())
            self.assertIn('the simulated device did not start (VQ_SIM_OPTIONS="--order 9")', run.log())
            self.assertFalse(toolsrun.listening("127.0.0.1", run.kt7_port), run.log())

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

    def test_a_simulated_device_left_running_is_named_with_its_process_and_the_variable(self):
        with toolsrun.ToolsRun(self.programs) as run:
            # As a tools/run killed hard leaves it: in a session of its own.
            options = open(os.path.join(toolsrun.ROOT, "tools", "sim-device.options")).read().split()
            leftover = subprocess.Popen([self.programs["vqTestSupport/vqSimDevice"], "--address", run.device_ip,
                                         "--stdin", "0"] + options, stdin=subprocess.DEVNULL,
                                        stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, start_new_session=True)
            self.addCleanup(leftover.wait, 10)
            self.addCleanup(leftover.kill)
            self.assertTrue(leftover.stdout.readline().startswith(b"READY"))
            run.start()
            self.assertEqual(run.proc.wait(timeout=120), 1, run.log())
            log = run.log()
            self.assertIn("tools/run: %s port 8010, the simulated device's address, is in use by process %d "
                          "(vqSimDevice), perhaps left running by an earlier tools/run. Stop it (kill %d), or give "
                          "another address: VQ_DEVICE_IP=127.0.0.3 tools/run" % (run.device_ip, leftover.pid,
                                                                                 leftover.pid), log)
            self.assertNotIn("did not start", log)
            # The servers it had started are stopped again; the leftover is not its to stop.
            self.assertFalse(toolsrun.listening("127.0.0.1", run.kt7_port), log)
            self.assertIsNone(leftover.poll())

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
