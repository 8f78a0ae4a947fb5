"""A session's start in headless Chromium, as a user's "Start" with a
layout of one plotter tab: the shipped web server, a data server and the
simulated device streaming the first demodulator, all started here on free
ports. RUNS pages one after the other, each its own session: "Start" to the
first drawn value of each, and of the slowest, against the goal of 0.5 s,
and the steps of each start (the poll carrying "Start" sent, the first reply,
the reply bringing the plotter, the first drawn trace, and each poll with
its reply's largest fragments) so that a slow start shows where its time
went. Prints one @summary line each for tools/bench;
the programs come from the environment the build's wrapper sets."""

import contextlib
import json
import os
import statistics
import sys
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "..", "vqWebServer", "src", "test", "python"))

from BrowserPlotterBench import FIRST_VALUE_GOAL_S, SESSIONS, drive, summary  # noqa: E402
from browser_common import live_requirements, one_tab_layout, resource_folder, save_layout, start_live  # noqa: E402
from web_common import program  # noqa: E402

RUNS = int(os.environ.get("VQ_BENCH_STARTS", "5"))


def run():
    node_modules, resources, sim, data_server = live_requirements()
    with contextlib.ExitStack() as stack:
        folder, html, env = resource_folder(stack, resources, "vqweb-bench-start-")
        _, _, web, interface = start_live(stack, sim, data_server, program(), html, env, ["--demod-rate", "1000"],
                                          web_args=["--max-sessions", str(4 * SESSIONS)],
                                          enable=1, osc_freq=(100000,), tc=0.001)
        save_layout(unittest.TestCase(), web, folder, interface, one_tab_layout("plotter.html"), "benchplotter")
        starts = [drive(web, folder, interface, env, node_modules, 1, window_ms=0) for _ in range(RUNS)]
    for start in starts:
        print(json.dumps(start))
    seconds = [start["firstDrawnS"] for start in starts]
    print("starts (s): " + " ".join("%.3f" % s for s in seconds))
    for step in ("pollSent", "firstReply", "plotterShown", "traceApplied"):
        steps = [start["chain"].get(step, float("nan")) / 1000.0 for start in starts]
        print("%s (s): %s" % (step, " ".join("%.3f" % s for s in steps)))
    summary("BrowserStart: \"Start\" to first drawn value, median of %d starts (s) vs goal" % RUNS,
            statistics.median(seconds), FIRST_VALUE_GOAL_S, "<= 1")
    summary("BrowserStart: \"Start\" to first drawn value, slowest of %d starts (s) vs goal" % RUNS,
            max(seconds), FIRST_VALUE_GOAL_S, "<= 1")


if __name__ == "__main__":
    try:
        run()
    except unittest.SkipTest as missing:
        raise SystemExit("BrowserStartBench cannot run: %s" % missing)
