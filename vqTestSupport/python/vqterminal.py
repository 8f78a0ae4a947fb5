"""A program run at a terminal of its own, as a user starts it at a console:
what it writes is read until an awaited text comes, and keys are typed to it."""

import fcntl
import os
import pty
import select
import subprocess
import termios
import time


class Terminal:

    def __init__(self, cmd, env=None):
        master, slave = pty.openpty()

        def own_terminal():
            os.setsid()
            fcntl.ioctl(0, termios.TIOCSCTTY, 0)

        self.proc = subprocess.Popen(cmd, stdin=slave, stdout=slave, stderr=slave, preexec_fn=own_terminal,
                                     close_fds=True, env=env)
        os.close(slave)
        self.master = master
        self.output = bytearray()

    def read_until(self, text, timeout):
        """Whether `text` (bytes) came within `timeout` seconds."""
        deadline = time.monotonic() + timeout
        while text not in self.output and time.monotonic() < deadline:
            ready, _, _ = select.select([self.master], [], [], 0.1)
            if ready:
                try:
                    self.output.extend(os.read(self.master, 65536))
                except OSError:
                    break
        return text in self.output

    def type(self, keys):
        os.write(self.master, keys)

    def text(self):
        return self.output.decode(errors="replace")

    def close(self):
        if self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait(timeout=10)
        os.close(self.master)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()
