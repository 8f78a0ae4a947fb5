"""Whether the Python client's memory levels off under polls one after
another, as a script that reads a fast stream for hours meets it: the data
server with the simulated lock-in started here on free loopback ports, one
demodulator streaming, 0.1 s polls with flags 5 (holes filled, a raise on a
loss) for VQ_BENCH_POLL_MEMORY_S (300) seconds, each rate in a Python
process of its own.

Rows: the client's RSS at the end of the run at 1 MSa/s against its RSS a
third of the way in (goal: within 10 %: it levels off), and the same at
100 kSa/s, where it was flat; the RSS at 1 MSa/s at the end against that
at 100 kSa/s; and what of it is in use (the RSS once the C library's
allocator has handed back the free memory it keeps) against it. Prints one @summary line per row for tools/bench; the
programs come from the environment the build's wrapper sets; --rate R runs
one rate and prints its RSS series."""

import json
import os
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "vqTestSupport", "python"))

SECONDS = float(os.environ.get("VQ_BENCH_POLL_MEMORY_S", "300"))
SIM_OPTIONS = ["--demod-rate", "1000", "--order", "3", "--tc", "1e-3", "--enable", "1"]


def trimmed_rss_mib():
    """The RSS once the C library has handed back the free memory it keeps:
    what is still in use, apart from what the allocator holds."""
    import ctypes
    ctypes.CDLL("libc.so.6").malloc_trim(0)
    return rss_mib()


def rss_mib():
    with open("/proc/self/status") as status:
        for line in status:
            if line.startswith("VmRSS:"):
                return int(line.split()[1]) / 1024.0
    return float("nan")


def run_rate(rate):
    import norvex.vqPython as vq
    import vqserver
    import vqsimdevice
    env = dict(os.environ, VQ_NO_REALTIME="1")
    with vqsimdevice.SimDevice(os.environ["VQ_SIMDEVICE"], SIM_OPTIONS) as device, \
            vqserver.ServerProcess(os.environ["VQ_DATASERVER"], ["--device-serial", "dev0"],
                                   device_ip=device.address, env=env) as server:
        daq = vq.vqDAQServer("127.0.0.1", server.port, 5)
        deadline = time.monotonic() + 30
        while "dev0" not in [p.lower() for p in daq.listNodes("/", 0)]:
            if time.monotonic() > deadline:
                sys.exit("dev0 did not connect")
            time.sleep(0.1)
        daq.syncSetDouble("/dev0/demods/0/rate", rate)
        daq.subscribe("/dev0/demods/0/sample")
        start = time.monotonic()
        series, samples, losses, next_at = [], 0, 0, 0.0
        while time.monotonic() - start < SECONDS:
            try:
                got = daq.poll(0.1, 100, 5)
            except vq.SampleLossError as loss:
                losses += 1
                got = loss.data
            node = got.get("dev0", {}).get("demods", {}).get("0", {}).get("sample") if got else None
            if node is not None:
                samples += len(node["timestamp"])
            elapsed = time.monotonic() - start
            if elapsed >= next_at:
                series.append((round(elapsed, 1), round(rss_mib(), 1)))
                next_at += 10.0
        series.append((round(time.monotonic() - start, 1), round(rss_mib(), 1)))
        # Trimming stalls the polls: only once, at the end.
        in_use = round(trimmed_rss_mib(), 1)
        daq.disconnect()
    print(json.dumps({"rate": rate, "series": series, "in_use": in_use, "samples": samples, "losses": losses}),
          flush=True)


def summary(measure, figure, reference, goal):
    ratio = figure / reference if reference else float("nan")
    print("@summary\t%s\t%.1f\t%.1f\t%.3f\t%s" % (measure, figure, reference, ratio, goal), flush=True)


def at(series, seconds):
    return min(series, key=lambda point: abs(point[0] - seconds))[1]


def main():
    if len(sys.argv) == 3 and sys.argv[1] == "--rate":
        run_rate(float(sys.argv[2]))
        return
    runs = {}
    for rate in (100e3, 1e6):
        done = subprocess.run([sys.executable, __file__, "--rate", str(rate)], capture_output=True, text=True,
                              timeout=SECONDS + 120)
        if done.returncode != 0:
            sys.exit(done.stderr[-3000:])
        runs[rate] = json.loads(done.stdout.strip().splitlines()[-1])
        print("# %g Sa/s: %d samples, %d raises, RSS (s, MiB) %s, %.1f MiB once the allocator handed back what it"
              " keeps" % (rate, runs[rate]["samples"], runs[rate]["losses"], runs[rate]["series"],
                          runs[rate]["in_use"]))
    minutes = SECONDS / 60
    for rate, name in ((1e6, "1 MSa/s"), (100e3, "100 kSa/s")):
        series = runs[rate]["series"]
        summary("Python client RSS after %.0f min of 0.1 s polls at %s, against a third of the way in (MiB)" %
                (minutes, name), series[-1][1], at(series, SECONDS / 3), "within 10 %")
    summary("Python client RSS after %.0f min of 0.1 s polls at 1 MSa/s, against 100 kSa/s (MiB)" % minutes,
            runs[1e6]["series"][-1][1], runs[100e3]["series"][-1][1], "informative")
    summary("Python client RSS at the end at 1 MSa/s once the allocator handed back what it keeps, against before"
            " (MiB)", runs[1e6]["in_use"], runs[1e6]["series"][-1][1], "informative")


if __name__ == "__main__":
    main()
