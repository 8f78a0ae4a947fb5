"""Starts and stops the simulated second-family device (vqSimDevice) for
end-to-end tests and tools.

The device binds a loopback address of its own (127.x.y.z) and the device TCP
port 8010, so a server started with --device-ip at that address finds it
without sending any datagram. It is stopped by its process id only.

The instrument model is switched on by keyword arguments (see model_args):

    SimDevice(binary, resonance=(100e3, 10, 0.5), noise=1e-6, aux0="sine:1:50")
"""

import os
import random
import subprocess
import time


def _option_text(value):
    if isinstance(value, (list, tuple)):
        # (word, seconds) pairs of a sequence, or the numbers of a comma list
        if value and isinstance(value[0], (list, tuple)):
            return ",".join("%d:%r" % (word, seconds) for word, seconds in value)
        return ",".join(repr(v) for v in value)
    return str(value)


def model_args(model=False, resonance=None, tone=None, noise=None, seed=None, tc_limits=None,
               freq_latency=None, aux0=None, aux1=None, dio=None, trigger=None, plant=None,
               disturbance=None, tc=None, order=None, enable=None, osc_freq=None, input_wave=None,
               output_wave=None):
    """vqSimDevice's instrument model options:
    model=True                  registers act as the instrument's, no signals
    resonance=(f0, Q, A)        device under test on the signal input
    tone=(df, amplitude)        a tone at the reference + df
    noise=density, seed=n       white noise in X and Y, V/sqrt(Hz)
    tc_limits=(min, max)        time constant limits
    freq_latency=records        records before a frequency write shows
    aux0=, aux1="const:V" | "sine:amp:Hz[:offset]" | "square:amp:Hz:duty[:offset]"
    dio=, trigger=[(word, seconds), ...]
    plant=(K, tau, delay), disturbance=(amplitude, period)
    tc=seconds, order=n, enable=mask, osc_freq=(Hz, ...)   the state at start
    input_wave=(a1, a2, ...)    harmonics of oscillator 0 on the signal input (V): scope, boxcars, input PWAs
    output_wave=(a1, ...)       the same on the signal output: output PWAs
    (--scope-interval-ms and --pwa-interval-ms go in args)"""
    named = [("--resonance", resonance), ("--tone", tone), ("--noise", noise), ("--seed", seed),
             ("--tc-limits", tc_limits), ("--freq-latency", freq_latency), ("--aux0", aux0),
             ("--aux1", aux1), ("--dio", dio), ("--trigger", trigger), ("--plant", plant),
             ("--disturbance", disturbance), ("--tc", tc), ("--order", order), ("--enable", enable),
             ("--osc-freq", osc_freq), ("--input-wave", input_wave), ("--output-wave", output_wave)]
    args = ["--model", "1"] if model else []
    for option, value in named:
        if value is not None:
            args += [option, _option_text(value)]
    return args


class SimDevice:
    """One simulated device; use as a context manager."""

    def __init__(self, binary, args=(), address=None, tcp_port=8010, tries=8, **model):
        self.binary = binary
        self.args = list(args) + model_args(**model)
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

    def step(self, target, value):
        """A step of "aux0" (by value volts) or of the "amplitude" (to value) at
        the next record; returns that record's time stamp."""
        answer = self.command("step %s %r" % (target, value))
        if not answer.startswith("STEP "):
            raise RuntimeError("vqSimDevice: %s" % answer)
        return int(answer.split()[1])

    def reg(self, address):
        """The register file's word at an address."""
        answer = self.command("reg %d" % address)
        if not answer.startswith("REG "):
            raise RuntimeError("vqSimDevice: %s" % answer)
        return int(answer.split()[1])

    def stats(self):
        """(demodulator records, data packages, command packages, host packages, connections, demodulator
        records skipped: due while the device was too far behind its clock)."""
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


def lock_in_options():
    """The options tools/run starts its device with (tools/sim-device.options):
    a resonance at 100 kHz that oscillator 0 and demodulator 0 measure, its
    answer on the signal input. Checks of what a user sees start so."""
    with open(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools",
                           "sim-device.options")) as f:
        return f.read().split()


def binary():
    """The simulator named by VQ_SIMDEVICE, or None."""
    path = os.environ.get("VQ_SIMDEVICE")
    return path if path and os.access(path, os.X_OK) else None
