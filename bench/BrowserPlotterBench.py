"""One plotter view in headless Chromium against the shipped web server, a
data server and the simulated device streaming the first demodulator
(demodulator 1 on the page) at 1 kSa/s, all started here on free ports: the
updates per second the page's reply applier applied to the plot while it
shows the demodulator's R, the CPU of Chromium's renderer in that time, and
"Start" to the first drawn value. Each beside its goal: the display-rate cap
of 30 updates/s, 15 % of a core, 0.5 s. Prints one @summary line each for
tools/bench; the programs come from the environment the build's wrapper
sets (VQ_WEBSERVER, VQ_DATASERVER, VQ_SIMDEVICE, VQ_HTTP_RESOURCES,
VQ_BROWSER_KIT)."""

import contextlib
import json
import os
import subprocess
import sys
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "vqWebServer", "src", "test", "python"))

from browser_common import (BROWSER_DIR, live_requirements, one_tab_layout, resource_folder, save_layout,  # noqa: E402
                            start_live)
from web_common import program  # noqa: E402

SIGNAL = "/dev0/demods/0/sample.R"
WINDOW_MS = 10000
DISPLAY_RATE_CAP = 30.0
RENDERER_CPU_GOAL = 15.0
FIRST_VALUE_GOAL_S = 0.5


def summary(measure, figure, reference, goal):
    print("@summary\t%s\t%.4g\t%.4g\t%.3f\t%s" % (measure, figure, reference,
                                                 figure / reference if reference else 0.0, goal), flush=True)


def run():
    node_modules, resources, sim, data_server = live_requirements()
    web_server = program()
    with contextlib.ExitStack() as stack:
        folder, html, env = resource_folder(stack, resources, "vqweb-bench-plotter-")
        _, _, web, interface = start_live(stack, sim, data_server, web_server, html, env, ["--demod-rate", "1000"],
                                          enable=1, osc_freq=(100000,), tc=0.001)
        save_layout(unittest.TestCase(), web, folder, interface, one_tab_layout("plotter.html"), "benchplotter")
        driver = subprocess.run(
            ["node", os.path.join(BROWSER_DIR, "bench_plotter.js"), "http://127.0.0.1:%d" % web.port, folder,
             "benchplotter", interface, SIGNAL, str(WINDOW_MS)],
            capture_output=True, text=True, timeout=300, env=dict(env, NODE_PATH=node_modules))
        if driver.returncode != 0:
            raise SystemExit("the browser driver failed:\n" + driver.stderr + "\nweb server log:\n" +
                             web.log_text()[-3000:])
        shown = json.loads(driver.stdout.strip().splitlines()[-1])
    print(json.dumps(shown, indent=1))
    window = shown["window"]
    seconds = window["ms"] / 1000.0
    summary("BrowserPlotter: plot updates applied per second (demod R) vs display-rate cap",
            window["applied"] / seconds, DISPLAY_RATE_CAP, ">= 0.83 (25/s)")
    summary("BrowserPlotter: renderer CPU % of a core at that rate vs goal",
            100.0 * window["rendererSeconds"] / seconds, RENDERER_CPU_GOAL, "<= 1")
    summary("BrowserPlotter: \"Start\" to first drawn value (s) vs goal",
            shown["firstDrawnS"], FIRST_VALUE_GOAL_S, "<= 1")


if __name__ == "__main__":
    try:
        run()
    except unittest.SkipTest as missing:
        raise SystemExit("BrowserPlotterBench cannot run: %s" % missing)
