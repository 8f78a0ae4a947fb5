"""A poll through what stops its stream for a while and needs nothing of
its program: the data server stopped (SIGSTOP, then continued), a program
that does not poll, the device killed and started again, a command after a
pause of 20 s without polls (it answers, and the backlog comes whole), a
demodulator another client switches off and on (one pause, no loss), a
subscription ended and begun again with a drop of the device soon after (one
pause, the drop a loss); and for
a C program the data server killed and started again on its port, which it
comes back from by vqAPI.h's road (vqAPIConnectEx and the subscription
again), the outage one step of the stamps. Each consumer
goes on by itself, and what the stamps show missing is marked, and only
that: the Python client's poll and, beside it, the C API's own poll (its
events carry no mark; its column tells by the stamps) and the recorder
module's windows (each window that lost samples says so). The table's lengths
(20 s, 20 s, 60 s) with VQ_LONG_EVENTS=1; shorter ones otherwise (5 s, 6 s,
5 s)."""

import contextlib
import ctypes
import os
import signal
import time

import numpy as np
import pytest

import norvex.vqPython as vq
from conftest import SIM_OPTIONS, make_lab, node, vqsimdevice, wait_until

# kind: (subscribed path, keys of the result, a value column with NaN rows)
KINDS = {
    "demodulator": ("/dev0/demods/0/sample", ("dev0", "demods", "0", "sample"), "x"),
    "aux inputs": ("/dev0/auxins/0/sample", ("dev0", "auxins", "0", "sample"), "ch0"),
}


class CPoll:
    """The C API's own poll (libvqAPI through ctypes), as a C program polls:
    one VQEvent after the other, the samples' stamps read from the records.
    The event carries no loss mark, so its column of the table counts what
    the stamps tell and nothing else."""

    # kind: (value type, record size, offset of the value column)
    RECORDS = {"demodulator": (3, 64, 8), "aux inputs": (5, 24, 8)}

    class Event(ctypes.Structure):
        _fields_ = [("valueType", ctypes.c_uint32), ("count", ctypes.c_uint32), ("path", ctypes.c_char * 256),
                    ("value", ctypes.c_void_p)]

    def __init__(self, lab, kind):
        path = KINDS[kind][0]
        self.lib = ctypes.CDLL(os.environ["VQ_VQAPI"])
        self.lib.vqAPIAllocateEventEx.restype = ctypes.POINTER(CPoll.Event)
        self.lib.vqAPIConnectEx.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_uint16, ctypes.c_int,
                                            ctypes.c_char_p]
        for name in ("vqAPISubscribe", "vqAPIUnSubscribe"):
            getattr(self.lib, name).argtypes = [ctypes.c_void_p, ctypes.c_char_p]
        self.lib.vqAPIPollDataEx.argtypes = [ctypes.c_void_p, ctypes.POINTER(CPoll.Event), ctypes.c_uint32]
        self.lib.vqAPIGetValueD.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.POINTER(ctypes.c_double)]
        for name in ("vqAPIDisconnect", "vqAPIDestroy"):
            getattr(self.lib, name).argtypes = [ctypes.c_void_p]
        self.conn = ctypes.c_void_p()
        assert self.lib.vqAPIInit(ctypes.byref(self.conn)) == 0
        self.port = lab.port
        assert self.lib.vqAPIConnectEx(self.conn, b"127.0.0.1", self.port, 5, None) == 0
        self.event = self.lib.vqAPIAllocateEventEx()
        self.path = path.upper().encode()
        self.subscribed = path.encode()
        self.value_type, self.size, self.column = self.RECORDS[kind]
        assert wait_until(lambda: self.lib.vqAPISubscribe(self.conn, self.subscribed) == 0, 30)
        # Whether the program takes vqAPI.h's road back when the data server
        # closed the connection (0x800C): the restart row's.
        self.reconnects = False

    def connect_again(self):
        """vqAPI.h's road back after a lost connection: vqAPIConnectEx and the
        subscription again, once the data server answers and lists the device."""
        assert wait_until(lambda: self.lib.vqAPIConnectEx(self.conn, b"127.0.0.1", self.port, 5, None) == 0, 30)
        assert wait_until(lambda: self.lib.vqAPISubscribe(self.conn, self.subscribed) == 0, 30)

    def poll(self, seconds):
        """The records of the path polled within `seconds`: (stamps, values)."""
        stamps, values = [], []
        until = time.monotonic() + seconds
        while time.monotonic() < until:
            result = self.lib.vqAPIPollDataEx(self.conn, self.event, 100)
            if result == 0x800C and self.reconnects:
                self.connect_again()
                continue
            assert result == 0, "vqAPIPollDataEx: 0x%X" % result
            event = self.event.contents
            if event.valueType != self.value_type or event.path.upper() != self.path:
                continue
            raw = ctypes.string_at(event.value, event.count * self.size)
            records = np.frombuffer(raw, np.uint8).reshape(event.count, self.size)
            stamps.append(records[:, :8].copy().view(np.uint64).ravel().astype(np.int64))
            values.append(records[:, self.column:self.column + 8].copy().view(np.float64).ravel())
        return stamps, values

    def subscribe_again(self):
        """vqAPIUnSubscribe, what was on its way read, vqAPISubscribe again:
        the records read meanwhile."""
        assert self.lib.vqAPIUnSubscribe(self.conn, self.subscribed) == 0
        got = self.poll(0.3)
        assert self.lib.vqAPISubscribe(self.conn, self.subscribed) == 0
        return got

    def command(self):
        """A request with a reply: the demodulator's rate."""
        value = ctypes.c_double()
        result = self.lib.vqAPIGetValueD(self.conn, b"/dev0/demods/0/rate", ctypes.byref(value))
        assert result == 0, "vqAPIGetValueD: 0x%X" % result
        return value.value

    def close(self):
        self.lib.vqAPIDisconnect(self.conn)
        self.lib.vqAPIDeallocateEventEx(self.event)
        self.lib.vqAPIDestroy(self.conn)


class PythonPoll:
    """The Python client's poll with flags 5 (fill holes, raise on loss)."""

    def __init__(self, lab, kind):
        self.daq = lab.connect()
        self.path, self.keys, self.column = KINDS[kind]
        self.daq.subscribe(self.path)
        self.raised = self.flagged = 0

    def poll(self, seconds):
        stamps, values = [], []
        until = time.monotonic() + seconds
        while time.monotonic() < until:
            try:
                data = self.daq.poll(0.1, 100, 5)
            except vq.SampleLossError as error:
                assert error.node == self.path, str(error)
                self.raised += error.lost
                data = error.data
            got = node(data, self.keys)
            if got is None:
                continue
            stamps.append(got["timestamp"].astype(np.int64))
            values.append(got[self.column])
            self.flagged += int(bool(got["time"]["dataloss"]))
        return stamps, values

    def command(self):
        return self.daq.getDouble("/dev0/demods/0/rate")

    def close(self):
        self.daq.disconnect()


class RecorderPoll:
    """The recorder module's continuous recording, filling holes, in windows
    of 0.1 s, read as a program reads it: each read hands over the windows
    recorded since. A window tells its loss by its flag: the samples the
    stamps show missing are NaN rows of the window they fell in, and only a
    window that holds such rows is flagged (`astray` counts the others)."""

    def __init__(self, lab, kind):
        self.daq = lab.connect()
        self.path, self.keys, self.column = KINDS[kind]
        self.module = self.daq.record(0.2, 100, 1)
        self.module.set("trigger/device", "dev0")
        self.module.set("trigger/0/type", 0)
        self.module.set("trigger/0/duration", 0.1)
        self.module.subscribe(self.path)
        self.module.execute()
        self.flagged = self.astray = 0
        self.raised = None

    def read(self, stamps, values):
        for window in node(self.module.read(), self.keys) or []:
            stamps.append(window["timestamp"].astype(np.int64))
            values.append(window[self.column])
            flagged = bool(window["time"]["dataloss"])
            self.flagged += flagged
            self.astray += flagged != bool(np.isnan(values[-1]).any())

    def poll(self, seconds):
        stamps, values = [], []
        until = time.monotonic() + seconds
        while time.monotonic() < until:
            self.read(stamps, values)
            time.sleep(0.05)
        assert not self.module.finished(), "the recording ended"
        return stamps, values

    def subscribe_again(self):
        """Refused while the recording runs; finished (its last windows
        read), unsubscribed, subscribed and run again: the windows read
        meanwhile."""
        with pytest.raises(vq.vqAPIError, match="Unsubscribing during a running recording is not supported."):
            self.module.unsubscribe(self.path)
        stamps, values = [], []
        self.module.finish()
        assert wait_until(self.module.finished, 30), "the recording did not finish"
        self.read(stamps, values)
        self.module.unsubscribe(self.path)
        self.module.subscribe(self.path)
        self.module.execute()
        return stamps, values

    def close(self):
        self.module.clear()
        self.daq.disconnect()


def long_events():
    # The table's own lengths (a 20 s stall and late poll, a device away
    # 60 s) are too long for every run; VQ_LONG_EVENTS=1 takes them.
    return os.environ.get("VQ_LONG_EVENTS") == "1"


def event_stall(lab, stack, client):
    pid = lab.server.proc.pid
    seconds = 20 if long_events() else 5
    os.kill(pid, signal.SIGSTOP)
    try:
        time.sleep(seconds)
    finally:
        os.kill(pid, signal.SIGCONT)
    return seconds


def event_no_poll(lab, stack, client):
    # Longer than the data server's 5 s read wait.
    seconds = 20 if long_events() else 6
    time.sleep(seconds)
    return seconds


def event_device_away(lab, stack, client):
    device = lab.device
    device.proc.kill()
    device.proc.wait(timeout=30)
    time.sleep(60 if long_events() else 5)
    lab.device = stack.enter_context(vqsimdevice.SimDevice(device.binary, device.args, address=device.address,
                                                           tcp_port=device.tcp_port))
    return None


def event_restart(lab, stack, client):
    # Killed and started again on its port; the device streams on meanwhile.
    client.reconnects = True
    lab.server.proc.kill()
    lab.server.proc.wait(timeout=30)
    seconds = 2
    time.sleep(seconds)
    lab.server.start()
    return seconds


# How long another client keeps the demodulator switched off.
SWITCHED_OFF = 0.5


def event_switched_by_another(lab, stack, client):
    # The device leaves a switched-off demodulator out of its records: the
    # stream pauses and begins again, which loses nothing.
    other = lab.connect()
    try:
        other.syncSetInt("/dev0/demods/0/enable", 0)
        time.sleep(SWITCHED_OFF)
        other.syncSetInt("/dev0/demods/0/enable", 1)
    finally:
        other.disconnect()
    return SWITCHED_OFF


# What the device drops soon after a stream was subscribed again.
DROPPED = 5


def event_subscribed_again(lab, stack, client):
    # The stream begins anew where it was subscribed again: one pause, no
    # loss; a loss soon after it (within the second the client core gives the
    # stream to show where it began again) is a loss all the same.
    client.early = client.subscribe_again()
    got, more = client.poll(0.3)
    real = [t[~np.isnan(v)] for t, v in zip(got, more)]
    assert any(len(t) for t in real), "the stream did not come again"
    client.resumed = next(t[0] for t in real if len(t))
    client.early[0].extend(got)
    client.early[1].extend(more)
    assert lab.device.command("drop %d" % DROPPED) == "OK"
    # Polled on a second past it.
    return 1


# The rate of the command row: slow enough that the buffers keep its pause.
COMMAND_RATE = 2000


def event_command_after_a_pause(lab, stack, client):
    # A slow stream the program does not poll piles up in the client's socket
    # buffer in many small segments; a command after the pause waits behind
    # that backlog, and must answer all the same, as the backlog must come
    # whole to the next polls. 20 s at 2 kSa/s: the shortest pause that
    # made the command time out every time while the client library fixed
    # its receive buffer (shorter ones mostly answered late, in 1-5 s).
    seconds = 20
    time.sleep(seconds)
    rate = client.command()
    assert rate == COMMAND_RATE, "the command after %d s without a poll answered %r" % (seconds, rate)
    return seconds


# event: (what happens, the demodulator's rate): at 100 kSa/s what the
# data server cannot keep through a stall or a late poll is lost; a device
# away loses what it never sent.
EVENTS = {"data server stopped": (event_stall, 100e3), "no poll": (event_no_poll, 100e3),
          "device away": (event_device_away, 1000),
          "command after a pause": (event_command_after_a_pause, COMMAND_RATE),
          "off and on by another client": (event_switched_by_another, 1000),
          "data server restarted": (event_restart, 1000),
          "unsubscribed, subscribed again": (event_subscribed_again, 1000)}
# Of these the stamps show one pause where the stream began again.
SWITCHED = ("off and on by another client", "unsubscribed, subscribed again")
# Nothing may be lost in these: the buffers hold all the pause brings.
LOSSLESS = ("command after a pause",)
POLLERS = {"Python": PythonPoll, "C API": CPoll, "recorder": RecorderPoll}
# The command row waits on what every poller shares (the client library's
# session): the demodulator alone. The recorder's windows through the events
# that reach its own connection: a stall and a device away (another client's
# switch and a restart are the recorder's own checks' rows) and a
# subscription ended and begun again (refused while it runs); the Python
# client's subscription again is its stream-loss check's row.
ROWS = [(p, k, e) for p in POLLERS for k in KINDS for e in EVENTS
        if (p == "Python" or k == "demodulator") and (k == "demodulator" or e not in LOSSLESS + SWITCHED)
        and (p != "recorder" or e in ("data server stopped", "device away", "unsubscribed, subscribed again"))
        and (e != "unsubscribed, subscribed again" or p != "Python")
        and (e != "data server restarted" or p == "C API")]


@pytest.mark.parametrize("poller,kind,event", ROWS, ids=["%s, %s, %s" % r for r in ROWS])
def test_a_poll_goes_on_through_a_stall_and_a_device_drop(poller, kind, event):
    # The poll goes on by itself through each event: the stream comes back
    # and what the stamps show missing (counted against the rate within each
    # run of the device's clock; a device started again counts from its
    # start again, and the time it was away held no samples) is marked, and
    # only that. The C API's events carry no mark: its column tells by the
    # stamps alone.
    gated = ["--gate-demods", "1"] if event in SWITCHED else []
    with make_lab(SIM_OPTIONS + gated) as lab, contextlib.ExitStack() as stack:
        happen, rate = EVENTS[event]
        asked = lab.connect()
        clock = int(asked.getDouble("/dev0/clockbase"))
        asked.syncSetDouble("/dev0/demods/0/rate", rate)
        asked.syncSetInt("/dev0/demods/0/enable", 1)
        asked.disconnect()
        client = POLLERS[poller](lab, kind)
        stack.callback(client.close)
        # A device runs a while before it goes: its stamps have come far
        # beyond where the returned one's begin.
        stamps, values = client.poll(10.0 if event == "device away" else 1.0)
        assert stamps, "the stream did not come"
        before = stamps[-1][-1]
        seconds = happen(lab, stack, client)
        got, more = getattr(client, "early", ([], []))
        stamps += got
        values += more
        # Polled until the stream holds a second of the device's clock past
        # the event: past the stall's end, or of the returned device (whose
        # clock began again). A returned device's stream begins near its
        # clock's start (in the first half of the old one's run), within
        # seconds of its return.
        for _ in range(120 if seconds is not None else 60):
            got, more = client.poll(0.5)
            stamps += got
            values += more
            ts = np.concatenate(stamps)
            if seconds is not None:
                done = ts.max() >= before + (seconds + 1) * clock
            else:
                back = np.flatnonzero(np.diff(ts) < 0)
                done = back.size and ts[back[0] + 1] < before // 2 and ts[-1] - ts[back[0] + 1] >= clock
            if done:
                break
        if seconds is None:
            back = np.flatnonzero(np.diff(ts) < 0)
            assert done, "no stream of the returned device's clock from its start within 30 s: the stream went on " \
                "from %.2f s of the clock to %s s" % (before / clock, [round(ts[i + 1] / clock, 2) for i in back[:1]]
                                                     or [round(t[0] / clock, 2) for t in stamps if t[0] > before][:1])
        assert done, "the stream did not come past the event: %d samples" % sum(len(t) for t in stamps)
    ts = np.concatenate(stamps)
    real = ~np.isnan(np.concatenate(values))
    nan_rows = int((~real).sum())
    ts = ts[real]
    runs = np.split(ts, np.flatnonzero(np.diff(ts) < 0) + 1)
    period = int(np.median(np.diff(runs[0])))
    missing = pauses = gaps = gaps_after_pause = 0
    pause_s = None
    for run in runs:
        steps = np.diff(run)
        assert (steps % period == 0).all(), np.unique(steps % period)
        if event in SWITCHED:
            # The one step of the switch is a pause, no loss.
            pause = steps >= SWITCHED_OFF / 2 * clock
            if event == "unsubscribed, subscribed again":
                # The first gap from the first sample after the subscription
                # again on (what was still on its way comes first): a pause
                # of any length, the drop a few samples after it. One gap
                # alone is the drop: the server sent on without missing a
                # block between the two subscriptions.
                at = np.flatnonzero((run[1:] >= client.resumed) & (steps > period))
                pause = np.zeros(len(steps), bool)
                pause[at[:1] if at.size > 1 else at[:0]] = True
            pauses += int(pause.sum())
            if pause.any():
                first = np.flatnonzero(pause)[0]
                pause_s = steps[first] / clock
                gaps_after_pause += int((steps[first + 1:] > period).sum()) - int(pause.sum()) + 1
            steps = steps[~pause]
        missing += int((steps[steps > period] // period - 1).sum())
        gaps += int((steps > period).sum())
    if event in SWITCHED:
        assert pauses == 1 or (pauses == 0 and event == "unsubscribed, subscribed again"), \
            "the stamps show %d pauses" % pauses
    told = (nan_rows, getattr(client, "raised", None), getattr(client, "flagged", None))
    if poller == "recorder":
        told += (client.astray,)
    print("%s, %s, %s: %d runs of the clock, %d samples the stamps show missing; told (NaN rows, raised, polls "
          "flagged): %s; pause %s s" % (poller, kind, event, len(runs), missing, told, pause_s))
    assert len(runs) == (2 if seconds is None else 1), "runs of the clock: %s" % [(r[0], r[-1]) for r in runs]
    if event in LOSSLESS:
        assert missing == 0, "%d samples of the backlog missing" % missing
    if event == "unsubscribed, subscribed again":
        assert missing >= DROPPED and gaps == gaps_after_pause, \
            "the device dropped %d after the pause; the stamps show %d missing in %d steps, %d after the pause" \
            % (DROPPED, missing, gaps, gaps_after_pause)
    if poller == "C API":
        assert nan_rows == 0
        if event == "data server restarted":
            # What the outage lost shows as one step of the stamps.
            assert missing > 0 and gaps == 1, "%d missing in %d steps" % (missing, gaps)
        return
    if poller == "recorder":
        assert (nan_rows, client.astray) == (missing, 0), \
            "%d missing by the stamps; told (NaN rows, raised, windows flagged, flagged without a hole or not " \
            "flagged with one): %s" % (missing, told)
        return
    assert told[:2] == (missing, missing) and bool(told[2]) == bool(missing), \
        "%d missing by the stamps; told (NaN rows, raised, polls flagged): %s" % (missing, told)
