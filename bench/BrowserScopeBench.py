"""One scope view in headless Chromium against the shipped web server, a
data server and the simulated device delivering a scope shot of 4096 points
every millisecond, all started here on free ports: the shots the page's
reply applier drew per second, beside the shots the client library
(ScopeShotCounter) receives from the same data server in the same window,
and beside the goal of 25 shots/s. The driver's other counts (polls,
replies, their bytes, the applier's time) say where shots are lost. Prints
one @summary line each for tools/bench; the programs come from the
environment the build's wrapper sets (VQ_WEBSERVER, VQ_DATASERVER,
VQ_SIMDEVICE, VQ_HTTP_RESOURCES, VQ_BROWSER_KIT, VQ_SCOPE_SHOT_COUNTER)."""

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

SCOPE = "/dev0/scopes/0/"
LENGTH = 4096
WINDOW_MS = 10000
SHOTS_GOAL = 25.0


def summary(measure, figure, reference, goal):
    print("@summary\t%s\t%.4g\t%.4g\t%.3f\t%s" % (measure, figure, reference,
                                                 figure / reference if reference else 0.0, goal), flush=True)


def set_node(server, path, value):
    with server.session() as s:
        s.set_int(path, value, sync=True)


def run():
    node_modules, resources, sim, data_server = live_requirements()
    counter = os.environ.get("VQ_SCOPE_SHOT_COUNTER")
    if not counter:
        raise unittest.SkipTest("VQ_SCOPE_SHOT_COUNTER is needed")
    web_server = program()
    with contextlib.ExitStack() as stack:
        folder, html, env = resource_folder(stack, resources, "vqweb-bench-scope-")
        _, server, web, interface = start_live(stack, sim, data_server, web_server, html, env,
                                               ["--scope-interval-ms", "1"], model=True,
                                               osc_freq=(20000.0,), input_wave=(0.5,))
        set_node(server, SCOPE + "length", LENGTH)
        save_layout(unittest.TestCase(), web, folder, interface, one_tab_layout("scope.html"), "benchscope")
        driver = subprocess.Popen(
            ["node", os.path.join(BROWSER_DIR, "bench_scope.js"), "http://127.0.0.1:%d" % web.port, folder,
             "benchscope", interface, str(WINDOW_MS)],
            stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, env=dict(env, NODE_PATH=node_modules))
        stack.callback(driver.kill)
        lines = []
        reference = None
        for line in driver.stdout:
            lines.append(line)
            if line.strip() == "measuring":
                # The client library's count over the browser's window.
                counted = subprocess.run([counter, str(server.port), SCOPE + "wave", str(WINDOW_MS / 1000.0)],
                                         capture_output=True, text=True, timeout=120)
                if counted.returncode != 0:
                    raise SystemExit("the shot counter failed:\n" + counted.stderr)
                reference = json.loads(counted.stdout.strip().splitlines()[-1])
        errors = driver.stderr.read()
        if driver.wait(timeout=300) != 0 or reference is None:
            raise SystemExit("the browser driver failed:\n" + errors + "\nweb server log:\n" + web.log_text()[-3000:])
        shown = json.loads(lines[-1])
    shown.pop("console", None)
    print(json.dumps({"browser": shown, "library": reference}, indent=1))
    window = shown["window"]
    seconds = window["ms"] / 1000.0
    drawn = window["shots"] / seconds
    received = reference["shots"] / reference["seconds"]
    summary("BrowserScope: shots of %d points drawn per second vs client library's received" % LENGTH,
            drawn, received, "drawn >= 25/s")
    summary("BrowserScope: shots drawn per second vs goal", drawn, SHOTS_GOAL, ">= 1")
    summary("BrowserScope: polls per second vs shots drawn per second", window["polls"] / seconds, drawn,
            "(where shots are lost)")


if __name__ == "__main__":
    try:
        run()
    except unittest.SkipTest as missing:
        raise SystemExit("BrowserScopeBench cannot run: %s" % missing)
