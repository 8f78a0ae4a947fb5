"""One plotter view in headless Chromium against the shipped web server, a
data server and the simulated device streaming the first demodulator
(demodulator 1 on the page) at 1 kSa/s, all started here on free ports,
with noise on the device's input, so that the trace moves with every
update as a measured one does: the
updates per second the page's reply applier applied to the plot while it
shows the demodulator's R, the CPU of Chromium's renderer (and the share
off its main thread) and of the web server in that time, the renderer main
thread's time per poll and the frames it began per poll, "Start" to the first drawn value, and the
renderer's CPU with the plot as drawn against the plot with its traces not
rendered, the two taking turns (what drawing the traces costs; other ways
of painting can be tried by hand, see bench_plotter.js). Then SESSIONS pages, each its own session showing
the same plot: the slowest page's updates per second against the one page's,
and the web server's CPU against SESSIONS times the one page's. Each beside
its goal: the display-rate cap of 30 updates/s, 15 % of a core for the
renderer, 5 % for the web server, 0.5 s; and the samples missing from the
plot's full 10 s window, read through its download link. Last, bare pages
without a server (bench_paint_floor.js), each a trace of the plot area's
size moving 30 times a second drawn another way, taking turns: what any
moving trace costs this machine's Chromium, the floor under the plotter's
figure. Then a page of five views (scope, plotter, numerical, spectrum and
sweeper, each in a row of its own) with the scope and the spectrum running
and the sweeper's continuous sweep off and on by turns
(bench_sweep_views.js): each live view's updates per second with the sweep
against without it, the renderer's and the web server's CPU, and the web
server's memory over minutes of sweeping. Prints one @summary line each for
tools/bench; the programs come from the environment the build's wrapper
sets (VQ_WEBSERVER, VQ_DATASERVER, VQ_SIMDEVICE, VQ_HTTP_RESOURCES,
VQ_BROWSER_KIT)."""

import contextlib
import json
import os
import statistics
import subprocess
import sys
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "vqWebServer", "src", "test", "python"))

from browser_common import (BROWSER_DIR, live_requirements, one_tab_layout, resource_folder, rows_layout,  # noqa: E402
                            save_layout, start_live)
from web_common import program  # noqa: E402

SIGNAL = "/dev0/demods/0/sample.R"
WINDOW_MS = 10000
DISPLAY_RATE_CAP = 30.0
RENDERER_CPU_GOAL = 15.0
SERVER_CPU_GOAL = 5.0
FIRST_VALUE_GOAL_S = 0.5
SESSIONS = 20
# The noise on the device's input (V/sqrt(Hz)): R moves by a millivolt or
# two from sample to sample. Without it R stays 0 and the page redraws a
# flat line that changes nothing on the screen.
LIVE_NOISE = 1e-4
# The page of live views beside a sweep: the turns of sweep off and on, and
# how long the sweep then runs on for the web server's memory.
SWEEP_VIEWS = ("scope.html", "plotter.html", "numerical.html", "zoomfft.html", "sweep.html")
SWEEP_WINDOW_MS = 8000
SWEEP_MEMORY_MS = int(os.environ.get("VQ_BENCH_SWEEP_MEMORY_S", "180")) * 1000
LIVE_VIEW_GOAL = 28.0


def summary(measure, figure, reference, goal):
    print("@summary\t%s\t%.4g\t%.4g\t%.3f\t%s" % (measure, figure, reference,
                                                 figure / reference if reference else 0.0, goal), flush=True)


def run_driver(script, args, web, env, node_modules, timeout=600):
    """The JSON line a browser driver of BROWSER_DIR ends with, run against
    `web` with `args` after its base URL; its failure ends the run with its
    errors and the web server's log."""
    driver = subprocess.run(["node", os.path.join(BROWSER_DIR, script), "http://127.0.0.1:%d" % web.port] + args,
                            capture_output=True, text=True, timeout=timeout, env=dict(env, NODE_PATH=node_modules))
    if driver.returncode != 0:
        raise SystemExit("the browser driver %s failed:\n%s\nweb server log:\n%s" %
                         (script, driver.stderr, web.log_text()[-3000:]))
    return json.loads(driver.stdout.strip().splitlines()[-1])


def drive(web, folder, interface, env, node_modules, pages, window_ms=WINDOW_MS):
    """The browser driver's JSON for `pages` pages at once; a window of 0 ms
    times the start alone."""
    return run_driver("bench_plotter.js", [folder, "benchplotter", interface, SIGNAL, str(window_ms),
                                           str(web.proc.pid), str(pages)], web, env, node_modules)


def floor(dom, env, node_modules):
    """The bare pages' renderer CPU beside the goal, and the GPU process's
    (where software compositing draws the frames) in the row's name; the
    pages' plot as large as the plotter's picture."""
    size = [str(dom["plotWidth"]), str(dom["plotHeight"])] if dom["plotWidth"] > 0 else []
    driver = subprocess.run(["node", os.path.join(BROWSER_DIR, "bench_paint_floor.js"), "3000", "3"] + size,
                            capture_output=True, text=True, timeout=900, env=dict(env, NODE_PATH=node_modules))
    if driver.returncode != 0:
        raise SystemExit("the bare pages' driver failed:\n" + driver.stderr)
    result = json.loads(driver.stdout.strip().splitlines()[-1])
    print(json.dumps(result, indent=1))
    for page in result["pages"]:
        summary("BrowserPlotter: bare %dx%d page '%s' at %.0f changes/s (GPU process %.1f %%), renderer CPU %% vs goal" %
                (result["width"], result["height"], page["name"], page["changesPerSecond"], page["gpuPercent"]),
                page["rendererPercent"], RENDERER_CPU_GOAL, "-")


def sweep_views():
    """The five views beside a continuous sweep, each a row of its own, and
    the web server's memory while the sweep runs on."""
    node_modules, resources, sim, data_server = live_requirements()
    with contextlib.ExitStack() as stack:
        folder, html, env = resource_folder(stack, resources, "vqweb-bench-sweep-")
        _, _, web, interface = start_live(stack, sim, data_server, program(), html, env,
                                          ["--demod-rate", "1000", "--scope-interval-ms", "20"],
                                          enable=1, osc_freq=(100000,), tc=0.001, noise=LIVE_NOISE, input_wave=(0.5,))
        save_layout(unittest.TestCase(), web, folder, interface, rows_layout([[v] for v in SWEEP_VIEWS], 400),
                    "benchsweepviews")
        result = run_driver("bench_sweep_views.js", [folder, "benchsweepviews", interface, str(SWEEP_WINDOW_MS),
                                                     str(web.proc.pid), str(SWEEP_MEMORY_MS)],
                            web, env, node_modules, timeout=1800)
    result.pop("console", None)
    print(json.dumps(result, indent=1))
    off, on = result["off"], result["on"]
    for view in ("scope", "plotter", "numerical", "spectrum"):
        summary("BrowserPlotter: 5 views, %s updates per second with a continuous sweep vs without (turn about)" % view,
                on["perSecond"][view], off["perSecond"][view], "-")
    # The spectrum draws a new spectrum as its FFT completes (and its axis as
    # the sweep moves the oscillator): the views drawn at the display rate
    # are the scope, the plotter and the numerical view.
    live = min(on["perSecond"][view] for view in ("scope", "plotter", "numerical"))
    summary("BrowserPlotter: 5 views, slowest display-rate view's updates per second with a continuous sweep vs goal",
            live, LIVE_VIEW_GOAL, ">= 1")
    # The worst turn of the sweep: a poll slowed now and then hides in the average.
    summary("BrowserPlotter: 5 views, slowest display-rate view in the slowest turn of the sweep vs goal",
            on["slowestTurn"], LIVE_VIEW_GOAL, "-")
    summary("BrowserPlotter: 5 views, sweeper's updates per second with its sweep running vs the polls'",
            on["perSecond"]["sweep"], on["pollsPerSecond"], "-")
    summary("BrowserPlotter: 5 views, renderer CPU % of a core with a continuous sweep vs without",
            on["rendererPercent"], off["rendererPercent"], "-")
    summary("BrowserPlotter: 5 views, vqWebServer CPU % of a core with a continuous sweep vs without",
            on["serverPercent"], off["serverPercent"], "-")
    summary("BrowserPlotter: 5 views, reply kB per second with a continuous sweep vs without",
            on["replyBytesPerSecond"] / 1000.0, off["replyBytesPerSecond"] / 1000.0, "-")
    samples = result["memory"]["samples"]
    if len(samples) >= 8:
        # From the end of the first minute: what the sweeps' results and the
        # first rows of the history take once is no growth.
        first = next(s for s in samples if s["s"] >= 60)
        last = samples[-1]
        summary("BrowserPlotter: 5 views, vqWebServer MB resident after %d s of continuous sweep (%d history rows) "
                "vs after %d s (%d rows)" % (last["s"], last["rows"], first["s"], first["rows"]),
                last["rss"] / 1e6, first["rss"] / 1e6, "<= 1.02")


def run():
    node_modules, resources, sim, data_server = live_requirements()
    web_server = program()
    with contextlib.ExitStack() as stack:
        folder, html, env = resource_folder(stack, resources, "vqweb-bench-plotter-")
        # One client address may hold half the places: room for all pages.
        _, _, web, interface = start_live(stack, sim, data_server, web_server, html, env, ["--demod-rate", "1000"],
                                          web_args=["--max-sessions", str(4 * SESSIONS)],
                                          enable=1, osc_freq=(100000,), tc=0.001, noise=LIVE_NOISE)
        save_layout(unittest.TestCase(), web, folder, interface, one_tab_layout("plotter.html"), "benchplotter")
        shown = drive(web, folder, interface, env, node_modules, 1)
        # Variants of painting the plot tried by hand (VQ_BENCH_VARIANTS) are a run of their own, without
        # the many pages and the bare pages.
        many = None if os.environ.get("VQ_BENCH_VARIANTS") else drive(web, folder, interface, env, node_modules,
                                                                      SESSIONS)
    print(json.dumps(shown, indent=1))
    print(json.dumps(many, indent=1))
    variants = shown.get("variants", [])
    for variant in variants:
        summary("BrowserPlotter: renderer CPU %% of a core painted as '%s' vs as '%s' (turn about)" %
                (variant["name"], variants[0]["name"]), variant["rendererPercent"], variants[0]["rendererPercent"],
                "-")
    window = shown["window"]
    seconds = window["pages"][0]["ms"] / 1000.0
    page = window["pages"][0]
    applied = page["applied"] / seconds
    server_cpu = 100.0 * window["serverSeconds"] / seconds
    summary("BrowserPlotter: plot updates applied per second (demod R) vs display-rate cap",
            applied, DISPLAY_RATE_CAP, ">= 0.83 (25/s)")
    summary("BrowserPlotter: renderer CPU % of a core at that rate vs goal",
            100.0 * window["rendererSeconds"] / seconds, RENDERER_CPU_GOAL, "<= 1")
    # The renderer's main thread carries the process's name; raster and
    # compositing run on the others: the share a repainted static plot costs.
    threads = window["rendererThreads"]
    main_thread = sum(share for name, share in threads.items() if name == "chromium")
    summary("BrowserPlotter: renderer CPU % of a core off its main thread (raster, compositing) vs on it",
            sum(threads.values()) - main_thread, main_thread, "-")
    polls = max(page["polls"], 1)
    main = page["mainThread"]
    # 15 % of a core at 30 polls a second leaves 5 ms of a poll.
    budget_ms = 1000.0 * RENDERER_CPU_GOAL / 100.0 / DISPLAY_RATE_CAP
    summary("BrowserPlotter: renderer main-thread CPU ms per poll vs the goal's share",
            1000.0 * main["ThreadTime"] / polls, budget_ms, "<= 1")
    for metric, what in (("ScriptDuration", "script"), ("RecalcStyleDuration", "style"),
                         ("LayoutDuration", "layout")):
        summary("BrowserPlotter: renderer main-thread ms per poll in %s vs all tasks (wall time)" % what,
                1000.0 * main[metric] / polls, 1000.0 * main["TaskDuration"] / polls, "-")
    # A poll's reply changes the page once: one frame to draw it. A frame
    # begun without a change (the page waiting for a display frame) costs
    # the renderer all the same.
    trace = shown["trace"]
    summary("BrowserPlotter: renderer main-thread frames begun per poll (traced, traces not rendered) vs one",
            trace["frames"] / max(trace["polls"], 1), 1.0, "<= 1.2")
    summary("BrowserPlotter: vqWebServer CPU % of a core for that view vs goal", server_cpu, SERVER_CPU_GOAL, "<= 1")
    # The goal's share of an update at the display rate: 5 % of a core at 30 a second.
    summary("BrowserPlotter: vqWebServer CPU ms per update applied vs the goal's share",
            1000.0 * window["serverSeconds"] / max(page["applied"], 1),
            1000.0 * SERVER_CPU_GOAL / 100.0 / DISPLAY_RATE_CAP, "<= 1")
    summary("BrowserPlotter: \"Start\" to first drawn value (s) vs goal",
            shown["firstDrawnS"], FIRST_VALUE_GOAL_S, "<= 1")
    # What the plot holds after the window, read through its download link:
    # a sample the device streamed and the plot lacks is one too many.
    samples = shown["samples"]
    summary("BrowserPlotter: samples missing from the plot's full window (its saved data) vs samples in it",
            samples["missing"], samples["samples"], "= 0")
    if many is None:
        return
    floor(shown["dom"], env, node_modules)
    many_window = many["window"]
    many_seconds = min(p["ms"] for p in many_window["pages"]) / 1000.0
    slowest = min(p["applied"] / (p["ms"] / 1000.0) for p in many_window["pages"])
    summary("BrowserPlotter: %d views, slowest view's updates applied per second vs one view's" % SESSIONS,
            slowest, applied, ">= 0.83")
    summary("BrowserPlotter: %d views, vqWebServer CPU %% of a core vs %d x one view's" % (SESSIONS, SESSIONS),
            100.0 * many_window["serverSeconds"] / many_seconds, SESSIONS * server_cpu, "<= 1")


# A change beside the tip before it (tools/bench --change): each build's
# programs and resources, found in its build tree as the wrapper finds this
# build's.
BUILD_PROGRAMS = {"webserver": "vqWebServer/vqWebServer", "dataserver": "data-server/vqDataServer/vqDataServer",
                  "simdevice": "vqTestSupport/vqSimDevice", "resources": "vqInterface/vqHttpCore/resources"}
CHANGE_PAIRS = int(os.environ.get("VQ_BENCH_PAIRS", "4"))
CHANGE_WINDOW_MS = int(os.environ.get("VQ_BENCH_WINDOW_MS", "4000"))
# The bare page under the figures: a noisy trace drawn 30 times a second
# as one SVG over its grid, the size of the plotter's plot.
FLOOR_PAGE = "noisy svg line+band over grid, one svg"
PLOTTER_FLOOR_GOAL = 1.15
SCOPE_FLOOR_GOAL = 1.5
FIRST_PLOT_GOAL_S = 0.2
# The page's renderer CPU beside the floor of its own picture (the live
# plots copied with their computed styles, redrawn at the view's rates).
SAME_PICTURE_GOAL = 1.15
FIRST_TRACE_STARTS = int(os.environ.get("VQ_BENCH_FIRST_STARTS", "10"))
PICTURE_STATES = (("plotter", "Plotter after the default start"), ("scope", "running Scope opened beside it"))


def build_programs(build):
    programs = {name: os.path.join(build, relative) for name, relative in BUILD_PROGRAMS.items()}
    for name, path in programs.items():
        if not os.path.exists(path):
            raise SystemExit("BrowserPlotterBench: %s of the build %s is missing (%s)" % (name, build, path))
    return programs


def live_views(stack, programs):
    """A build's own servers, started anew in `stack`, as the default start
    meets them: the driver's arguments after the URL, the web server and
    the environment."""
    folder, html, run_env = resource_folder(stack, programs["resources"], "vqweb-bench-change-")
    _, _, web, interface = start_live(stack, programs["simdevice"], programs["dataserver"], programs["webserver"],
                                      html, run_env, ["--demod-rate", "1000"],
                                      enable=1, osc_freq=(100000,), tc=0.001, noise=LIVE_NOISE)
    return [folder, interface], web, run_env


def start_views(programs, env, node_modules):
    """One run of the default start with a Plotter and a Scope opened
    (bench_start_views.js) against a build's own servers, started anew."""
    with contextlib.ExitStack() as stack:
        args, web, run_env = live_views(stack, programs)
        result = run_driver("bench_start_views.js", args + [str(CHANGE_WINDOW_MS)], web, run_env, node_modules)
    result.pop("console", None)
    return result


def first_traces(builds, node_modules, starts=FIRST_TRACE_STARTS):
    """The click on "Start with default settings" to the first drawn trace,
    `starts` times for each of `builds` (name: programs), each start a new
    page and session on the build's servers, the builds in turn: the
    seconds of each start by build."""
    seconds = {name: [] for name in builds}
    with contextlib.ExitStack() as stack:
        servers = {name: live_views(stack, programs) for name, programs in builds.items()}
        for _ in range(starts):
            for name, (args, web, run_env) in servers.items():
                result = run_driver("bench_start_views.js", args + ["0"], web, run_env, node_modules)
                seconds[name].append(result["firstDrawnS"])
                print("first trace %-9s %.3f s (%d polls): %s" % (name, result["firstDrawnS"],
                                                                  result["pollsBeforeFirstDrawn"],
                                                                  json.dumps(result["chain"])), flush=True)
    return seconds


def picture_breakdown(name, result):
    """Where each state's renderer time went in the page's trace and in its
    floor's, by kind of work, in ms per update (each at its own rate of
    updates), and the page's largest other events."""
    for state, what in PICTURE_STATES:
        figures = result["states"][state]
        picture = figures["picture"]
        page_rate = max(figures["plotUpdatesPerSecond"] if state == "plotter" else figures["scopeUpdatesPerSecond"],
                        1.0)
        floor_rate = max(statistics.median(p["floorSteps"] for p in picture["pairs"]), 1.0)
        page, floor = figures["frames"]["rendererKinds"], picture["frames"]["rendererKinds"]
        # The floor fed by the socket, in each form, at its own steps' rate.
        fed = [(form, f["frames"]["rendererKinds"], max(f["steps"], 1.0))
               for form, f in sorted(picture.get("feed", {}).get("forms", {}).items(), reverse=True)]
        print("%s %s, renderer ms per update by kind (page at %.1f/s | floor at %.1f/s%s):" %
              (name, what, page_rate, floor_rate,
               "".join(" | floor fed, %s message%s, at %.1f/s" % ("two" if form == "two" else "one",
                                                                 "s" if form == "two" else "", rate)
                       for form, _, rate in fed)))
        for kind in sorted(set(page) | set(floor), key=lambda k: -page.get(k, 0.0)):
            print("  %-10s %7.2f | %7.2f" % (kind, page.get(kind, 0.0) / page_rate, floor.get(kind, 0.0) / floor_rate) +
                  "".join(" | %7.2f" % (kinds.get(kind, 0.0) / rate) for _, kinds, rate in fed))
        print("  page's other work (ms/s): " + "; ".join(figures["frames"]["rendererOther"][:8]))
        print("  floor's other work (ms/s): " + "; ".join(picture["frames"]["rendererOther"][:8]))
        for form, f in sorted(picture.get("feed", {}).get("forms", {}).items(), reverse=True):
            print("  floor fed (%s)'s other work (ms/s): %s" % (form, "; ".join(f["frames"]["rendererOther"][:8])))


def same_picture_rows(prefix, result, at):
    """One build's states beside the floor of their own picture: figure,
    floor, ratio and goal; the figures are the medians of the run's pairs."""
    for state, what in PICTURE_STATES:
        picture = result["states"][state]["picture"]
        summary("%s: %s, renderer CPU %% of a core vs the bare page of the same picture (median of %d pairs in "
                "turn; load %s)" % (prefix, what, len(picture["pairs"]), at),
                result["states"][state]["rendererPercent"], picture["floorPercent"], "<= %.2f" % SAME_PICTURE_GOAL)


def socket_feed_rows(prefix, result, at):
    """Each state's floor fed by the socket (the page's own replies of the
    state replayed to the floor's page, received and dropped) beside the
    floor alone, in the page's messages and joined in one: what the
    transport alone costs; and the page beside the floor fed in its own
    form, what is left to the page's work."""
    for state, what in PICTURE_STATES:
        picture = result["states"][state]["picture"]
        feed = picture.get("feed")
        if not feed:
            continue
        wire = feed["wire"]
        print("%s %s, replies replayed: %d updates, %.2f messages and %.0f bytes an update (on the wire %.0f as "
              "sent, %.0f joined), polls of %.0f bytes; %s" %
              (prefix, what, wire["updates"], wire["messagesPerUpdate"], wire["bytesPerUpdate"],
               wire["wireBytesPerUpdate"]["two"], wire["wireBytesPerUpdate"]["one"], wire["pollBytes"],
               wire["extensions"] or "no compression"))
        for form, f in sorted(feed["forms"].items(), reverse=True):
            shape = ("the page's %.0f message%s an update" % (wire["messagesPerUpdate"],
                                                            "s" if wire["messagesPerUpdate"] > 1 else "")
                     if form == "two" else "one message an update (the page's joined)")
            summary("%s: %s, the floor fed by the socket, %s at %.1f/s, renderer CPU %% of a core vs the floor "
                    "alone (median of %d pairs in turn; the pairs' median ratio %.2f; load %s)" %
                    (prefix, what, shape, f["messages"], len(picture["pairs"]), f["ratio"], at),
                    f["percent"], picture["floorPercent"], "-")
        summary("%s: %s, renderer CPU %% of a core vs the floor fed by the socket as the page is (median of %d "
                "pairs in turn)" % (prefix, what, len(picture["pairs"])),
                result["states"][state]["rendererPercent"], feed["forms"]["two"]["percent"], "-")


def fed_floor_rows(prefix, pairs_of):
    """Each state's page beside the floor fed by the socket in the page's
    own messages, from the pairs of its runs: page / bare floor / fed floor
    / page ÷ fed floor / goal, the figures medians of the pairs, the ratio
    that of the medians (the pairs' median ratio in the measure)."""
    for state, what in PICTURE_STATES:
        pairs = [p for p in pairs_of(state) if p.get("fed", {}).get("two")]
        if not pairs:
            continue
        page = statistics.median(p["page"] for p in pairs)
        bare = statistics.median(p["floor"] for p in pairs)
        fed = statistics.median(p["fed"]["two"]["percent"] for p in pairs)
        ratios = [p["page"] / p["fed"]["two"]["percent"] for p in pairs]
        print("%s %-32s page %6.2f / bare floor %6.2f / fed floor %6.2f / page %s fed floor %.3fx / goal <= %.2f "
              "(%% of a core, median of %d pairs; pairs %s)" %
              (prefix, what, page, bare, fed, "\u00f7", page / fed, SAME_PICTURE_GOAL, len(pairs),
               " ".join("%.2f" % r for r in ratios)))
        # Where the difference runs: the renderer's main thread (script,
        # style, layout, paint) against raster and compositing on the others.
        if all("pageMain" in p and "main" in p["fed"]["two"] for p in pairs):
            main = [statistics.median(p[k] for p in pairs) for k in ("pageMain", "floorMain")]
            main.append(statistics.median(p["fed"]["two"]["main"] for p in pairs))
            print("%s %-32s main thread: page %6.2f / bare floor %6.2f / fed floor %6.2f; other threads: page %6.2f / "
                  "fed floor %6.2f (%% of a core, median of %d pairs)" %
                  (prefix, what, main[0], main[1], main[2],
                   statistics.median(p["page"] - p["pageMain"] for p in pairs),
                   statistics.median(p["fed"]["two"]["percent"] - p["fed"]["two"]["main"] for p in pairs), len(pairs)))
        summary("%s: %s, renderer CPU %% of a core vs the floor fed by the socket (bare floor %.2f; median of %d pairs "
                "in turn; the pairs' median ratio %.3f)" % (prefix, what, bare, len(pairs), statistics.median(ratios)),
                page, fed, "<= %.2f" % SAME_PICTURE_GOAL)


def first_trace_rows(prefix, seconds, at):
    summary("%s: click on \"Start with default settings\" to the first trace, slowest of %d starts (s) vs goal "
            "(load %s)" % (prefix, len(seconds), at), max(seconds), FIRST_PLOT_GOAL_S, "<= 1")
    summary("%s: click on \"Start with default settings\" to the first trace, median of %d starts (s) vs goal" %
            (prefix, len(seconds)), statistics.median(seconds), FIRST_PLOT_GOAL_S, "<= 1")


def same_picture():
    """This build's Plotter and running Scope beside the floor of their own
    picture, and the first trace over FIRST_TRACE_STARTS starts."""
    node_modules, _, _, _ = live_requirements()
    here = os.path.normpath(os.path.join(os.path.dirname(os.environ["VQ_WEBSERVER"]), ".."))
    programs = build_programs(here)
    # The floor fed by the socket beside the floor (VQ_BENCH_SOCKET_FEED=0:
    # without it); --change-pairs measures it in the page's own messages.
    os.environ.setdefault("VQ_BENCH_SOCKET_FEED", "1")
    # Six pairs: a spell of a busier machine falls on one page window of
    # six, which the median leaves out, where with four it moved the figure.
    os.environ.setdefault("VQ_BENCH_FLOOR_PAIRS", "6")
    result = start_views(programs, dict(os.environ), node_modules)
    print(json.dumps({state: result["states"][state]["picture"]["pairs"] for state, _ in PICTURE_STATES}, indent=1))
    print("pointer while measured: " + result["pointer"])
    picture_breakdown("this build", result)
    at = load_average()
    same_picture_rows("BrowserPlotter", result, at)
    socket_feed_rows("BrowserPlotter", result, at)
    fed_floor_rows("BrowserPlotter", lambda state: result["states"][state]["picture"]["pairs"])
    seconds = first_traces({"this": programs}, node_modules)["this"]
    print("first traces (s): " + " ".join("%.3f" % s for s in seconds))
    first_trace_rows("BrowserPlotter", seconds, load_average())


def floor_percent(env, node_modules, plot, layouts):
    """The bare page's renderer CPU: the one plot (FLOOR_PAGE, the size of
    `plot`), then for each of `layouts` (a page's plots where it shows them)
    a page of those plots, taking turns."""
    driver = subprocess.run(["node", os.path.join(BROWSER_DIR, "bench_paint_floor.js"), "3000", "2",
                             str(plot["width"]), str(plot["height"]), FLOOR_PAGE, json.dumps(layouts)],
                            capture_output=True, text=True, timeout=600, env=dict(env, NODE_PATH=node_modules))
    if driver.returncode != 0:
        raise SystemExit("the bare pages' driver failed:\n" + driver.stderr)
    return [page["rendererPercent"] for page in json.loads(driver.stdout.strip().splitlines()[-1])["pages"]]


def load():
    return subprocess.run(["uptime"], capture_output=True, text=True).stdout.strip()


def load_average():
    """The machine's load averages over 1, 5 and 15 minutes."""
    return " ".join("%.1f" % v for v in os.getloadavg())


def change_pairs():
    """The change (this build) and the tip before it (the build named by
    VQ_BENCH_REFERENCE_BUILD) in turn, VQ_BENCH_PAIRS pairs, each pair
    beside the bare page's floor measured in it: the renderer's CPU against
    the floor with a Plotter and with a Scope opened after the default
    start, "Start" to the first plot, and the counts that do not follow the
    machine's load (paints, layers, layouts, DOM nodes, bytes per poll,
    polls before the first plot)."""
    node_modules, _, _, _ = live_requirements()
    reference = os.environ.get("VQ_BENCH_REFERENCE_BUILD")
    if not reference:
        raise SystemExit("BrowserPlotterBench --change-pairs: VQ_BENCH_REFERENCE_BUILD names no build")
    here = os.path.normpath(os.path.join(os.path.dirname(os.environ["VQ_WEBSERVER"]), ".."))
    builds = {"change": build_programs(here), "reference": build_programs(reference)}
    # Each pair also beside the floor fed by the socket in the page's own
    # messages (VQ_BENCH_SOCKET_FEED=0: without it); the drivers take the
    # process's environment.
    os.environ.setdefault("VQ_BENCH_SOCKET_FEED", "1")
    os.environ.setdefault("VQ_BENCH_FEED_FORMS", "two")
    env = dict(os.environ)
    runs = {"change": [], "reference": []}
    for pair in range(CHANGE_PAIRS):
        order = ["reference", "change"] if pair % 2 == 0 else ["change", "reference"]
        results = {name: start_views(builds[name], env, node_modules) for name in order}
        floor, *in_view = floor_percent(env, node_modules, results["change"]["plot"],
                                        [results[name]["plot"]["inView"] for name in order])
        at = load()
        for name, plots_floor in zip(order, in_view):
            result = results[name]
            result["floorPercent"] = floor
            result["plotsFloorPercent"] = plots_floor
            result["load"] = at
            runs[name].append(result)
            picture_breakdown("pair %d %s" % (pair + 1, name), result)
            states = result["states"]
            print("pair %d %-9s plotter %.2fx (%.1f %%), %.2fx the floor of its %d plots (%.1f %%), scope %.2fx "
                  "(%.1f %%), floor %.1f %%, first plot %.3f s "
                  "(%d polls), plotter paints/s %.1f, layers %d, layouts/poll %.2f, nodes %d, bytes/poll %.0f; %s" %
                  (pair + 1, name, states["plotter"]["rendererPercent"] / floor, states["plotter"]["rendererPercent"],
                   states["plotter"]["rendererPercent"] / plots_floor, len(result["plot"]["inView"]["plots"]),
                   plots_floor, states["scope"]["rendererPercent"] / floor, states["scope"]["rendererPercent"], floor,
                   result["firstDrawnS"], result["pollsBeforeFirstDrawn"], states["plotter"]["paintsPerSecond"],
                   states["plotter"]["layers"], states["plotter"]["layoutsPerPoll"], states["plotter"]["domNodes"],
                   states["plotter"]["bytesPerPoll"], at), flush=True)
    print(json.dumps(runs, indent=1))

    def median(name, pick):
        return statistics.median(pick(r) for r in runs[name])

    rows = [
        ("plotter opened after the default start, renderer CPU vs the bare page's floor (x)",
         lambda r: r["states"]["plotter"]["rendererPercent"] / r["floorPercent"], "<= 1"),
        ("plotter opened after the default start, renderer CPU vs a bare page of the plots it shows, each moving (x)",
         lambda r: r["states"]["plotter"]["rendererPercent"] / r["plotsFloorPercent"], "<= 1"),
        ("plots in the shown tabs of the plotter state (below the window too)",
         lambda r: len(r["plot"]["inView"]["plots"]), "-"),
        ("scope opened beside the plotter, renderer CPU vs the bare page's floor (x)",
         lambda r: r["states"]["scope"]["rendererPercent"] / r["floorPercent"], "<= 1"),
        ("default start as shown, renderer CPU vs the bare page's floor (x)",
         lambda r: r["states"]["started"]["rendererPercent"] / r["floorPercent"], "<= 1"),
        ("click on \"Start with default settings\" to the first drawn plot (s)", lambda r: r["firstDrawnS"], "<= 1"),
        ("polls sent from the click to the first drawn plot", lambda r: r["pollsBeforeFirstDrawn"], "<= 1"),
    ]
    for state in ("plotter", "scope"):
        for key, what in (("paintsPerSecond", "paints per second"), ("tilesPerSecond", "tiles rastered per second"),
                          ("pathPoints", "vertices of the shown waves' shapes"), ("layers", "composited layers"),
                          ("layoutsPerPoll", "layouts per poll"), ("styleRecalcsPerPoll", "style recalculations per poll"),
                          ("domNodes", "DOM nodes"), ("bytesPerPoll", "reply bytes per poll"),
                          ("plotUpdatesPerSecond", "plot updates applied per second")):
            rows.append(("%s state, %s" % (state, what), lambda r, s=state, k=key: r["states"][s][k],
                         ">= 0.97" if key == "plotUpdatesPerSecond" else "<= 1"))
    for measure, pick, goal in rows:
        summary("BrowserPlotter change vs tip before it: %s, median of %d pairs" % (measure, CHANGE_PAIRS),
                median("change", pick), median("reference", pick), goal)
    goals = (("plotter renderer CPU vs the floor", rows[0][1], PLOTTER_FLOOR_GOAL),
             ("plotter renderer CPU vs the floor of the plots it shows", rows[1][1], PLOTTER_FLOOR_GOAL),
             ("scope beside the plotter, renderer CPU vs the floor", rows[3][1], SCOPE_FLOOR_GOAL),
             ("first drawn plot after the click (s)", rows[5][1], FIRST_PLOT_GOAL_S))
    for measure, pick, goal in goals:
        summary("BrowserPlotter change: %s, median of %d runs vs goal" % (measure, CHANGE_PAIRS),
                median("change", pick), goal, "<= 1")
    # Each build beside the floor of its own picture, measured in the same
    # runs: the pairs in turn of every run.
    for state, what in PICTURE_STATES:
        for name in ("change", "reference"):
            pairs = [p for r in runs[name] for p in r["states"][state]["picture"]["pairs"]]
            ratios = [p["ratio"] for p in pairs]
            print("%s %-9s vs the same picture: %s" % (state, name, " ".join("%.2fx" % x for x in ratios)))
            summary("BrowserPlotter %s: %s, renderer CPU %% of a core vs the bare page of the same picture "
                    "(median of %d pairs in turn; the pairs' median ratio %.2f)" %
                    (name, what, len(ratios), statistics.median(ratios)),
                    statistics.median(p["page"] for p in pairs), statistics.median(p["floor"] for p in pairs),
                    "<= %.2f" % SAME_PICTURE_GOAL)
    for name in ("change", "reference"):
        fed_floor_rows("BrowserPlotter %s" % name,
                       lambda state, n=name: [p for r in runs[n] for p in r["states"][state]["picture"]["pairs"]])
    print("pointer while measured: " + runs["change"][0]["pointer"])
    seconds = first_traces(builds, node_modules)
    at = load_average()
    for name in ("change", "reference"):
        print("first traces %-9s (s): %s" % (name, " ".join("%.3f" % s for s in seconds[name])))
        first_trace_rows("BrowserPlotter %s" % name, seconds[name], at)
    print("load: " + load())


if __name__ == "__main__":
    try:
        if sys.argv[1:] == ["--sweep-views"]:
            sweep_views()
        elif sys.argv[1:] == ["--change-pairs"]:
            change_pairs()
        elif sys.argv[1:] == ["--same-picture"]:
            same_picture()
        else:
            run()
            same_picture()
            sweep_views()
    except unittest.SkipTest as missing:
        raise SystemExit("BrowserPlotterBench cannot run: %s" % missing)
