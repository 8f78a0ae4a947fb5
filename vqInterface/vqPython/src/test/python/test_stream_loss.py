"""Lost samples in every evenly timed stream, as a Python user reads them:
demodulator, aux-input and DIO samples of the simulated lock-in, whose
records the device drops (also soon after the stream was subscribed again,
or after its device was disconnected and connected again),
whose data server is stalled, whose demodulator is switched off and on and
whose rate is changed (by the polling client or by another). Each row's count is read back
as the raises of the polls (flag 4) and, where the kind has them, as NaN rows;
a loss the stamps show and no raise names, or a raise for a stream its user
stopped, fails the row."""

import os
import signal
import threading
import time

import numpy as np
import pytest

import norvex.vqPython as vq
from conftest import SIM_OPTIONS, make_lab, node

DEMOD = "/dev0/demods/0"
# kind: (subscribed path, keys of the result, a value column with NaN rows or None)
KINDS = {
    "demodulator": (DEMOD + "/sample", ("dev0", "demods", "0", "sample"), "x"),
    "aux inputs": ("/dev0/auxins/0/sample", ("dev0", "auxins", "0", "sample"), "ch0"),
    "dio": ("/dev0/dios/0/input", ("dev0", "dios", "0", "input"), None),
}


@pytest.fixture(scope="module")
def streams():
    # Records carry the enabled demodulators only, as a lock-in sends them.
    with make_lab(SIM_OPTIONS + ["--gate-demods", "1"], resonance=(100e3, 10, 0.1)) as lab:
        yield lab


class Stream:
    """Polls one stream with flags 5 (fill holes, raise on loss) and keeps
    what the polls told: stamps of real samples, NaN rows, raised counts."""

    def __init__(self, daq, kind):
        self.daq = daq
        self.path, self.keys, self.column = KINDS[kind]
        self.stamps, self.nan_rows, self.raised, self.flagged = [], 0, 0, 0

    def poll(self, duration=0.1):
        try:
            data = self.daq.poll(duration, 200, 5)
        except vq.SampleLossError as error:
            assert error.node == self.path, (error.node, str(error))
            self.raised += error.lost
            data = error.data
        got = node(data, self.keys)
        if got is None:
            return 0
        ts = got["timestamp"].astype(np.int64)
        real = np.ones(len(ts), bool)
        if self.column is not None:
            real = ~np.isnan(got[self.column])
            self.nan_rows += int((~real).sum())
        self.stamps.append(ts[real])
        self.flagged += int(bool(got["time"]["dataloss"]))
        return len(ts)

    def poll_for(self, seconds):
        until = time.monotonic() + seconds
        while time.monotonic() < until:
            self.poll()

    def gaps(self, period):
        """Samples the stamps of the real samples show missing, on the grid
        of `period` ticks."""
        steps = np.diff(np.concatenate(self.stamps))
        assert (steps % period == 0).all(), np.unique(steps % period)
        return int((steps[steps > period] // period - 1).sum())

    def poll_until_shown(self, count, seconds=0.6, bound=10.0):
        """Polls for `seconds`, and on until the stamps show `count` samples
        missing. The device drops the next records it makes; at the top rate
        on a loaded machine those lag its clock by up to half a second (any
        further behind, it skips records), and the data server and the client
        add their own lag, so a drop may show a second after it was asked
        for. The bound is a last guard only."""
        start = time.monotonic()
        self.poll_for(seconds)
        while self.shown() < count and time.monotonic() - start < bound:
            self.poll()

    def shown(self):
        """Samples the stamps show missing, on the grid of the last poll
        that brought more than one."""
        last = next((s for s in reversed(self.stamps) if len(s) > 1), None)
        return 0 if last is None else self.gaps(int(np.median(np.diff(last))))


def drop(lab, n):
    assert lab.device.command("drop %d" % n) == "OK"


def stall(lab, seconds):
    pid = lab.server.proc.pid
    os.kill(pid, signal.SIGSTOP)
    resumed = threading.Timer(seconds, os.kill, (pid, signal.SIGCONT))
    resumed.start()
    return resumed


def fault_drop(lab, daq, stream):
    drop(lab, 5)
    stream.poll_until_shown(5)
    return 5


def fault_drops_in_two_polls(lab, daq, stream):
    drop(lab, 3)
    stream.poll_for(0.3)
    drop(lab, 4)
    stream.poll_until_shown(7)
    return 7


def fault_top_rate(lab, daq, stream):
    daq.syncSetDouble(DEMOD + "/rate", 1e6)
    stream.poll_for(0.5)
    # The row counts from the last sample at the top rate on: what a loaded
    # machine lost at that rate before it was neither in the stamps kept nor
    # in the counts.
    last = next(s for s in reversed(stream.stamps) if len(s))
    stream.stamps, stream.raised, stream.nan_rows, stream.flagged = [last[-1:]], 0, 0, 0
    drop(lab, 9)
    stream.poll_until_shown(9)
    return 9


def fault_stall(lab, daq, stream):
    # At 100 kSa/s a stopped data server's socket overflows within the stop.
    daq.syncSetDouble(DEMOD + "/rate", 100e3)
    stream.poll_for(0.5)
    stream.stamps = stream.stamps[-1:]
    resumed = stall(lab, 3)
    try:
        stream.poll_for(5.0)
    finally:
        resumed.join()
        os.kill(lab.server.proc.pid, signal.SIGCONT)
    return None  # counted from the stamps


def fault_off_and_on(lab, daq, stream):
    daq.setInt(DEMOD + "/enable", 0)
    stream.poll_for(0.6)
    daq.setInt(DEMOD + "/enable", 1)
    stream.poll_for(0.8)
    return 0


def fault_subscribed_again(lab, daq, stream):
    # Unsubscribe starts anew: what was still on its way and the stream
    # subscribed again are one stream with a pause, not a loss.
    daq.unsubscribe(stream.path)
    stream.poll_for(0.3)
    daq.subscribe(stream.path)
    stream.poll_for(0.8)
    return 0


def dropped_soon_after_it_came_again(lab, stream):
    # Within the second the client core gives a stream subscribed again to
    # show where it began again: the pause is no loss, a drop after it is.
    stream.poll_for(0.2)
    assert stream.stamps, "the stream did not come again"
    told = (stream.raised, stream.nan_rows, stream.flagged)
    assert told == (0, 0, 0), "the pause told as a loss (raised, NaN rows, flagged): %s" % (told,)
    stream.stamps = stream.stamps[-1:]
    drop(lab, 5)
    stream.poll_until_shown(5)
    return 5


def subscribed_again(daq, stream):
    daq.unsubscribe(stream.path)
    daq.subscribe(stream.path)


def switched_off_by_another(lab, stream, while_off=lambda: None):
    # Polled while off, so the stream is read to its end.
    other = lab.connect()
    try:
        other.syncSetInt(DEMOD + "/enable", 0)
        stream.poll_for(0.6)
        while_off()
        other.syncSetInt(DEMOD + "/enable", 1)
    finally:
        other.disconnect()


def fault_drop_right_after_subscribed_again(lab, daq, stream):
    subscribed_again(daq, stream)
    return dropped_soon_after_it_came_again(lab, stream)


def fault_drop_right_after_subscribed_again_while_off(lab, daq, stream):
    # Nothing of the stream before is on its way when it comes again.
    switched_off_by_another(lab, stream, lambda: subscribed_again(daq, stream))
    return dropped_soon_after_it_came_again(lab, stream)


def fault_drop_right_after_connected_while_subscribed_again_while_off(lab, daq, stream):
    # Connecting the device it streams from ends nothing: the pause is still
    # where the stream began again, and the drop after it a loss.
    def again_and_connected():
        subscribed_again(daq, stream)
        daq.connectDevice("dev0", "1GbE")

    switched_off_by_another(lab, stream, again_and_connected)
    return dropped_soon_after_it_came_again(lab, stream)


def disconnected_and_connected_again(lab, daq, stream, while_away):
    # Every stream of the device begins anew: one beside it as well (a raise
    # for it fails the poll).
    beside = next(path for path, _, _ in KINDS.values() if path != stream.path)
    daq.subscribe(beside)
    daq.disconnectDevice("dev0")
    while_away()
    daq.connectDevice("dev0", "1GbE")
    period = int(np.median(np.diff(stream.stamps[0])))
    until = time.monotonic() + 10
    while not (np.diff(np.concatenate(stream.stamps)) > 50 * period).any():
        assert time.monotonic() < until, "the stream did not come again"
        stream.poll()
    stream.poll_for(0.1)
    # The drop is the device's, in both.
    daq.unsubscribe(beside)
    return dropped_soon_after_it_came_again(lab, stream)


def fault_disconnected_and_connected_again(lab, daq, stream):
    # Read to its end while the device is away.
    return disconnected_and_connected_again(lab, daq, stream, lambda: stream.poll_for(0.3))


def fault_disconnected_and_connected_again_unread(lab, daq, stream):
    # What was on its way when the device went comes with the stream again.
    return disconnected_and_connected_again(lab, daq, stream, lambda: None)


def fault_off_and_on_by_another(lab, daq, stream):
    switched_off_by_another(lab, stream)
    stream.poll_for(0.8)
    return 0


def fault_off_and_on_by_another_after_all_unsubscribed(lab, daq, stream):
    # An unsubscribe of every path ends the stream with the settings watched
    # for it: the pause is no loss, and subscribed again it is watched again.
    daq.unsubscribe("*")
    stream.poll_for(0.3)
    daq.subscribe(stream.path)
    stream.poll_for(0.3)
    return fault_off_and_on_by_another(lab, daq, stream)


def fault_rate_change_by_another(lab, daq, stream):
    other = lab.connect()
    try:
        other.syncSetDouble(DEMOD + "/rate", 500)
        stream.poll_for(0.8)
    finally:
        other.disconnect()
    return 0


def fault_rate_change(lab, daq, stream):
    daq.setDouble(DEMOD + "/rate", 500)
    stream.poll_for(0.8)
    return 0


FAULTS = {
    "drop": fault_drop,
    "drops in two polls": fault_drops_in_two_polls,
    "top rate": fault_top_rate,
    "stall": fault_stall,
    "off and on": fault_off_and_on,
    "off and on by another client": fault_off_and_on_by_another,
    "off and on by another client, subscribed again after all was unsubscribed":
        fault_off_and_on_by_another_after_all_unsubscribed,
    "rate change": fault_rate_change,
    "rate change by another client": fault_rate_change_by_another,
    "subscribed again": fault_subscribed_again,
    "drop right after subscribed again": fault_drop_right_after_subscribed_again,
    "drop right after subscribed again while switched off": fault_drop_right_after_subscribed_again_while_off,
    "drop right after connected, subscribed again while switched off":
        fault_drop_right_after_connected_while_subscribed_again_while_off,
    "disconnected and connected again": fault_disconnected_and_connected_again,
    "disconnected and connected again, nothing polled meanwhile": fault_disconnected_and_connected_again_unread,
}
# A demodulator's enable switches its own stream only.
SWITCHING = ("off and on", "off and on by another client",
             "off and on by another client, subscribed again after all was unsubscribed",
             "drop right after subscribed again while switched off",
             "drop right after connected, subscribed again while switched off")
# The device's calls reach every stream alike.
DEMODULATOR_ONLY = SWITCHING + ("disconnected and connected again, nothing polled meanwhile",)
ROWS = [(k, f) for k in KINDS for f in FAULTS if f not in DEMODULATOR_ONLY or k == "demodulator"]


@pytest.mark.parametrize("kind,fault", ROWS, ids=["%s, %s" % r for r in ROWS])
def test_every_stream_tells_what_it_lost_and_only_that(streams, kind, fault):
    daq = streams.connect()
    daq.syncSetDouble(DEMOD + "/rate", 2000)
    daq.syncSetInt(DEMOD + "/enable", 1)
    stream = Stream(daq, kind)
    daq.subscribe(stream.path)
    try:
        stream.poll_for(0.5)
        assert stream.stamps, "the stream did not come"
        stream.stamps, stream.raised, stream.nan_rows, stream.flagged = stream.stamps[-1:], 0, 0, 0
        expected = FAULTS[fault](streams, daq, stream)
    finally:
        daq.unsubscribe(stream.path)
        daq.disconnect()
    if expected == 0:
        # Stopped by its user, or its rate changed: the stamps show a pause,
        # and nothing is lost.
        assert (stream.raised, stream.nan_rows, stream.flagged) == (0, 0, 0)
        return
    shown = stream.shown()
    # A loaded machine may lose more than the device dropped; never fewer.
    assert shown >= (expected or 100), "the stamps show %d missing, the device dropped %s" % (shown, expected)
    assert stream.raised == shown, "%d samples raised, the stamps show %d missing" % (stream.raised, shown)
    if KINDS[kind][2] is not None:
        assert stream.nan_rows == shown, "%d NaN rows, the stamps show %d missing" % (stream.nan_rows, shown)
    assert stream.flagged > 0


@pytest.mark.parametrize("pause", [0, 0.2])
def test_a_stream_subscribed_again_begins_anew(streams, pause):
    # Unsubscribe, subscribe again, poll: over and over, for two
    # demodulators. What was still on its way when the stream was
    # unsubscribed and what comes after the subscription are one stream with
    # a pause, not a loss: no poll is flagged, no NaN row made.
    daq = streams.connect()
    daq.syncSetDouble(DEMOD + "/rate", 2000)
    daq.syncSetInt(DEMOD + "/enable", 1)
    told = {}
    try:
        for demod in (0, 1):
            path = "/dev0/demods/%d/sample" % demod
            daq.subscribe(path)
            daq.poll(0.2, 100, 1)
            flagged = nan_rows = 0
            for _ in range(20):
                daq.unsubscribe(path)
                if pause:
                    time.sleep(pause)
                daq.subscribe(path)
                got = node(daq.poll(0.1, 200, 1), ("dev0", "demods", str(demod), "sample"))
                if got is not None:
                    flagged += int(bool(got["time"]["dataloss"]))
                    nan_rows += int(np.isnan(got["x"]).sum())
            daq.unsubscribe(path)
            told[demod] = (flagged, nan_rows)
    finally:
        daq.disconnect()
    assert told == {0: (0, 0), 1: (0, 0)}, "(polls flagged, NaN rows) by demodulator: %s" % told
