"""Starts and stops a real vqDataServer process for end-to-end tests.

The server always runs with IP discovery and USB off, or with IP discovery
limited to one static loopback device address (taken without sending any
datagram), so it sends nothing beyond the loopback interface, and is stopped
by its process id only.
"""

import os
import signal
import socket
import subprocess
import tempfile
import time

import vqsession

# Discovery would send multicast: never start the server without these.
SAFE_ARGS = ["--interface-ip", "0", "--interface-usb", "0", "--interface-pcie", "0", "--wait-on-exit", "0"]


def loopback_device_args(address):
    """The safe arguments with IP discovery on for one static loopback device
    address: the server takes a loopback address as a device without sending
    any datagram, so nothing leaves this machine."""
    if not address.startswith("127."):
        raise ValueError("only loopback device addresses are allowed in tests: %r" % address)
    args = list(SAFE_ARGS)
    args[args.index("--interface-ip") + 1] = "1"
    return args + ["--device-ip", address]


def run_once(binary, args, timeout=30, env=None):
    """Runs the binary to its end (info, help, start-up errors); returns the CompletedProcess."""
    return subprocess.run([binary] + SAFE_ARGS + list(args), stdin=subprocess.DEVNULL,
                          capture_output=True, text=True, timeout=timeout, env=env)


class ServerProcess:
    """One server on a free loopback port. Use as a context manager."""

    def __init__(self, binary, args=(), host="127.0.0.1", port=None, ready_timeout=30.0, device_ip=None, env=None):
        self.binary = binary
        self.env = env
        self.args = list(args)
        self.safe_args = list(SAFE_ARGS)
        if device_ip is not None:
            self.safe_args = loopback_device_args(device_ip)
        self.host = host
        self.port = port
        self.ready_timeout = ready_timeout
        self.proc = None
        self._log = tempfile.NamedTemporaryFile(prefix="vqDataServer-", suffix=".log", delete=False)

    def start(self):
        # A port found free can be taken before the server binds it: retry a
        # few times, unless the caller fixed the port.
        fixed = self.port is not None
        for _ in range(1 if fixed else 3):
            if not fixed:
                self.port = vqsession.free_port("127.0.0.1")
            cmd = [self.binary, "--port", str(self.port)] + self.safe_args + self.args
            self.proc = subprocess.Popen(cmd, stdin=subprocess.DEVNULL, stdout=self._log,
                                         stderr=subprocess.STDOUT, env=self.env)
            if self._wait_ready():
                return self
            self.stop()
        raise RuntimeError("server did not become ready; log:\n" + self.log_text()[-4000:])

    def _wait_ready(self):
        deadline = time.monotonic() + self.ready_timeout
        while time.monotonic() < deadline:
            if self.proc.poll() is not None:
                return False
            try:
                with socket.create_connection((self.host, self.port), timeout=1.0) as s:
                    s.settimeout(max(0.1, deadline - time.monotonic()))
                    if s.recv(256):
                        return True
            except OSError:
                time.sleep(0.05)
        return False

    def session(self, **kwargs):
        return vqsession.Session(self.host, self.port, **kwargs)

    def alive(self):
        return self.proc is not None and self.proc.poll() is None

    def state(self):
        """How the process stands, for a failure message: running, its exit
        status, or the signal that ended it (a signal leaves no word in the
        log)."""
        if self.proc is None:
            return "not started"
        code = self.proc.poll()
        if code is None:
            return "running (pid %d)" % self.proc.pid
        if code < 0:
            return "pid %d ended by %s" % (self.proc.pid, signal.Signals(-code).name)
        return "pid %d exited with status %d" % (self.proc.pid, code)

    def stop(self):
        if self.proc is None:
            return None
        if self.proc.poll() is None:
            self.proc.send_signal(signal.SIGTERM)
            try:
                self.proc.wait(timeout=10)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait(timeout=10)
        return self.proc.returncode

    def log_text(self):
        self._log.flush()
        with open(self._log.name, "r", errors="replace") as f:
            return f.read()

    def wait_log(self, text, timeout=5.0):
        """True once text appears in the server's output."""
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            if text in self.log_text():
                return True
            time.sleep(0.05)
        return False

    def close(self):
        self.stop()
        self._log.close()
        os.unlink(self._log.name)

    def __enter__(self):
        return self.start()

    def __exit__(self, *exc):
        self.close()
