"""Starts and stops the simulated second-family device (vqSimDevice) for
end-to-end tests and tools.

The device binds a loopback address of its own (127.x.y.z) and the device TCP
port 8010, so a server started with --device-ip at that address finds it
without sending any datagram. It is stopped by its process id only.
"""

import os
import random
import subprocess
import time


class SimDevice:
    """One simulated device; use as a context manager."""

    def __init__(self, binary, args=(), address=None, tcp_port=8010, tries=8):
        self.binary = binary
        self.args = list(args)
        self.address = address
        self.tcp_port = tcp_port
        self.tries = tries
        self.proc = None

    def start(self):
        # Another device may hold a random address: take the next.
        for _ in range(1 if self.address else self.tries):
            address = self.address or "127.0.%d.%d" % (random.randint(1, 250), random.randint(2, 250))
            cmd = [self.binary, "--address", address, "--tcp-port", str(self.tcp_port)] + self.args
            self.proc = subprocess.Popen(cmd, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                         stderr=subprocess.DEVNULL, text=True, bufsize=1)
            line = self.proc.stdout.readline()
            if line.startswith("READY"):
                self.address = address
                self.tcp_port = int(line.split()[1])
                return self
            self.proc.wait(timeout=10)
        raise RuntimeError("vqSimDevice did not start")

    def command(self, line, timeout=5.0):
        """Sends one command line; returns the device's answer line."""
        self.proc.stdin.write(line + "\n")
        self.proc.stdin.flush()
        deadline = time.monotonic() + timeout
        answer = self.proc.stdout.readline()
        if not answer and time.monotonic() > deadline:
            raise RuntimeError("vqSimDevice did not answer %r" % line)
        return answer.strip()

    def stats(self):
        """(demodulator records, data packages, command packages, host packages, connections)."""
        fields = self.command("stats").split()
        return tuple(int(f) for f in fields[1:])

    def stop(self):
        if self.proc is None or self.proc.poll() is not None:
            return
        try:
            self.proc.stdin.write("quit\n")
            self.proc.stdin.flush()
            self.proc.wait(timeout=5)
        except (BrokenPipeError, subprocess.TimeoutExpired):
            self.proc.kill()
            self.proc.wait(timeout=5)

    def __enter__(self):
        return self.start()

    def __exit__(self, *exc):
        self.stop()


def binary():
    """The simulator named by VQ_SIMDEVICE, or None."""
    path = os.environ.get("VQ_SIMDEVICE")
    return path if path and os.access(path, os.X_OK) else None
