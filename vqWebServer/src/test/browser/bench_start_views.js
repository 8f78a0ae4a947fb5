// The page as a user meets it: opens the page of `base`, clicks "Start with
// default settings" for dev0 (the Lock-in view and below it a plotter of
// demodulator 1's R), and times the click to the first frame that shows a
// drawn trace, step by step (the poll carrying the start, each reply with
// its length and its largest fragments, the tabs, the plotter, its first
// trace); then measures the page in three states over `window_ms` each: as
// started, with a Plotter and then a Scope opened from the first row's "+"
// menu. Per state: the CPU of Chromium's renderer processes and of its GPU
// process (from /proc), the plot updates applied per second, the polls and
// the bytes of their replies, the main thread's layouts and style
// recalculations per poll, the page's DOM nodes, what the replies changed,
// and a trace of the browser's frames (paints, their areas, the composited
// layers, the tiles rastered by layer: trace_frames.js); the first row's
// plot's size and elements, and with the Plotter opened the place of every
// plot the page shows (plot.inView). With the Plotter and then a running
// Scope (its "Run" switched on), the state beside the floor of its picture
// (picture_floor.js: the page's live plots copied to a bare page in a
// browser of its own, their live shapes redrawn at the view's rates): page
// and floor in turn, VQ_BENCH_FLOOR_PAIRS (4) pairs of window_ms each, the
// renderer CPU of each and of its main thread (states.<state>.picture) and
// both traced.
// VQ_BENCH_SOCKET_FEED=1 adds, in each pair, the floor fed by the socket
// (socket_feed.js: the page's own replies of the state, recorded from it
// and replayed from a loopback server at the floor's steps, in the page's
// messages and joined into one an update; VQ_BENCH_FEED_FORMS, "two" or
// "one", measures only those): what receiving them costs
// (states.<state>.picture.feed).
// VQ_BENCH_STYLE lays a style sheet over the page
// before each state (VQ_BENCH_TRACE_OVER: see traceOver). Arguments: base URL, evidence folder, device
// interface, window_ms (0: the start alone, timed to its first trace). Prints one JSON line.
"use strict";
const kit = require("./kit.js");
const { browserTicks, childProcesses } = require("./browser_cpu.js");
const { traceFrames } = require("./trace_frames.js");
const floors = require("./picture_floor.js");
const feed = require("./socket_feed.js");

const [base, evidence, deviceInterface, windowText] = process.argv.slice(2);
const WINDOW_MS = Number(windowText === undefined ? "4000" : windowText);
const TRACE_MS = 2000;
// The page and the floor of its picture take turns, this many pairs.
const FLOOR_PAIRS = Number(process.env.VQ_BENCH_FLOOR_PAIRS || "4");
// VQ_BENCH_SOCKET_FEED=1: in each pair the floor fed by the socket as well
// (socket_feed.js), in the page's two messages and in one.
const FEED = process.env.VQ_BENCH_SOCKET_FEED === "1";
const FEED_RECORD_MS = 1500;
// The browser of the page and the browser of the floor of its picture
// (picture_floor.js), by the pid of each one's main process: the CPU of
// each is read from its own processes.
const roots = { page: 0, floor: 0 };
let floorBrowser = null;
const TIMEOUT = 120000;
// A window 1280 px wide and 800 px high shows the default layout's plotter
// whole.
// VQ_BENCH_VIEWPORT ("800x600") tries another by hand.
const VIEWPORT = process.env.VQ_BENCH_VIEWPORT
  ? { width: Number(process.env.VQ_BENCH_VIEWPORT.split("x")[0]), height: Number(process.env.VQ_BENCH_VIEWPORT.split("x")[1]) }
  : { width: 1280, height: 800 };

// Where the pointer rests while a state is measured. Once Chromium has
// seen a pointer it hit-tests under it after every layout, wherever it is
// (off the window as well), and a page never pointed at does not: so the
// page and the floor of its picture both have it at the same place, off
// the window, moved there after the page's clicks. VQ_BENCH_POINTER=left
// leaves it where the page's last click left it and the floor without one,
// as measured before.
const POINTER = process.env.VQ_BENCH_POINTER === "left" ? null : { x: -1, y: -1 };
const POINTER_TEXT = POINTER ? "off the window (-1, -1) for page and floor"
  : "where the page's last click left it; none on the floor";

async function pointerAway(p) {
  if (POINTER) await p.mouse.move(POINTER.x, POINTER.y);
}

// Counts, from before the page's first script runs: the click on "Start
// with default settings", the polls and replies after it, the replies that
// changed a plotter or a scope, and the first frame with a drawn trace.
function installCounters() {
  const bench = { click: 0, firstDrawn: 0, chain: {}, polls: [], plotted: 0, scoped: 0, replies: 0, bytes: 0,
                  canvases: 0, changed: null };
  window.vqBench = bench;
  const since = () => Math.round(performance.now() - bench.click);
  const mark = (step) => {
    if (bench.click && !(step in bench.chain)) bench.chain[step] = since();
  };
  bench.mark = mark;
  document.addEventListener("click", (event) => {
    const button = event.target && event.target.closest && event.target.closest("#seshstartdefault");
    if (button && !bench.click) bench.click = performance.now();
  }, true);
  // The four largest fragments of a reply, "id type bytes" each.
  function largest(text) {
    const starts = [];
    const tag = /<data childid="([^"]*)" type="([^"]*)"/g;
    for (let m = tag.exec(text); m; m = tag.exec(text)) starts.push({ at: m.index, id: m[1], type: m[2] });
    return starts.map((s, i) => ({ name: s.id + " " + s.type, bytes: (i + 1 < starts.length ? starts[i + 1].at : text.length) - s.at }))
      .sort((a, b) => b.bytes - a.bytes).slice(0, 4).map((f) => f.name + " " + f.bytes);
  }
  const note = (entry) => {
    if (bench.click && !bench.firstDrawn && bench.polls.length < 120) bench.polls.push(entry);
  };
  const send = WebSocket.prototype.send;
  WebSocket.prototype.send = function (data) {
    if (bench.click && String(data).indexOf("sessiondialog%2Fstart") >= 0) mark("startSent");
    note({ sent: since(), commands: String(data).length });
    return send.apply(this, arguments);
  };
  // The page's scripts have all run when its first event comes, before
  // its transport starts.
  document.addEventListener("DOMContentLoaded", () => {
    // A build from before the page's scripts shared one global named each
    // export on its own; a change is measured against such a build too.
    if (!window.vq && window.vqReplies) window.vq = { replies: window.vqReplies, transport: window.vqTransport };
    if (!window.vq) return;  // a page without the scripts (the login)
    const replies = window.vq.replies;
    // Which view an id's element sits in (1 a plotter, 2 a scope, 0 neither),
    // looked up once per id: the counting must not cost the page a DOM walk
    // per change, which the floor does not pay.
    const views = new Map();
    const viewOf = (id) => {
      let view = views.get(id);
      if (view === undefined) {
        const target = document.getElementById(id);
        view = !target || !target.closest ? 0 : target.closest(".vq-plotter") ? 1 : target.closest(".vq-scope") ? 2 : 0;
        // An element not there yet is looked up again when it changes next.
        if (target) views.set(id, view);
      }
      return view;
    };
    const apply = replies.applyReply;
    replies.applyReply = function (text, observe) {
      const began = performance.now();
      let plotted = false;
      let scoped = false;
      const doc = apply.call(this, text, function (element) {
        const applied = observe ? observe(element) : true;
        if (applied !== false) {
          const id = element.getAttribute("childid") || "";
          if (bench.changed) {
            const key = id + " " + element.getAttribute("type");
            bench.changed[key] = (bench.changed[key] || 0) + 1;
          }
          const view = viewOf(id);
          if (view === 1) plotted = true;
          if (view === 2) scoped = true;
        }
        return applied;
      });
      bench.replies++;
      bench.bytes += text.length;
      if (plotted) bench.plotted++;
      if (scoped) bench.scoped++;
      if (bench.click && !bench.firstDrawn) {
        note({ reply: since(), bytes: text.length, applyMs: Math.round(performance.now() - began), largest: largest(text) });
        if (document.querySelector("ul.tab > li.tabselect")) mark("tabsShown");
        if (document.querySelector(".vq-plotter")) mark("plotterShown");
        if (document.querySelector(".vq-plotter .wave-line, .vq-plotter .wave")) mark("traceApplied");
      }
      return doc;
    };
    const applyBinary = replies.applyBinary;
    const ids = new TextDecoder();
    replies.applyBinary = function (buffer) {
      bench.bytes += buffer.byteLength;
      bench.canvases++;
      const bytes = new Uint8Array(buffer);
      const zero = bytes.indexOf(0, 1);
      if (bytes[0] === 1 && zero > 0 && viewOf(ids.decode(bytes.subarray(1, zero))) === 2) bench.scoped++;
      return applyBinary.apply(this, arguments);
    };
  });
  // The first frame drawn once a trace is in the page.
  const look = () => {
    if (bench.click && document.querySelector(".vq-plotter .wave-line, .vq-plotter .wave")) {
      bench.firstDrawn = performance.now();
      bench.chain.firstDrawn = Math.round(bench.firstDrawn - bench.click);
    } else {
      requestAnimationFrame(look);
    }
  };
  requestAnimationFrame(look);
}

const METRICS = ["ThreadTime", "TaskDuration", "ScriptDuration", "LayoutCount", "RecalcStyleCount", "LayoutDuration",
                 "RecalcStyleDuration", "Nodes", "LayoutObjects"];
async function metrics(cdp) {
  const { metrics: list } = await cdp.send("Performance.getMetrics");
  const by = {};
  for (const m of list) if (METRICS.indexOf(m.name) >= 0) by[m.name] = m.value;
  return by;
}

// One window of the page: its counters, the CPU of the browser's renderers
// and GPU process, the main thread's metrics.
async function measure(page, cdp, ms) {
  const cpuBefore = browserTicks(roots.page);
  const before = await metrics(cdp);
  const counted = await page.evaluate(async (span) => {
    const b = window.vqBench;
    b.changed = {};
    const start = { plotted: b.plotted, scoped: b.scoped, replies: b.replies, bytes: b.bytes,
                    polls: window.vq.transport.state().polls };
    const at = performance.now();
    await new Promise((resolve) => setTimeout(resolve, span));
    const s = (performance.now() - at) / 1000;
    // What the replies changed most often: the page's parts that move with
    // every update.
    const changed = Object.entries(b.changed).sort((x, y) => y[1] - x[1]).slice(0, 16)
      .map(([key, n]) => key + " " + (n / s).toFixed(1) + "/s");
    b.changed = null;
    return { seconds: s, changed, plotUpdatesPerSecond: (b.plotted - start.plotted) / s,
             scopeUpdatesPerSecond: (b.scoped - start.scoped) / s,
             pollsPerSecond: (window.vq.transport.state().polls - start.polls) / s,
             bytesPerPoll: (b.bytes - start.bytes) / Math.max(1, window.vq.transport.state().polls - start.polls) };
  }, ms);
  const after = await metrics(cdp);
  const cpuAfter = browserTicks(roots.page);
  const polls = Math.max(1, counted.pollsPerSecond * counted.seconds);
  const percent = (kind) => ((cpuAfter.ticks[kind] || 0) - (cpuBefore.ticks[kind] || 0)) / counted.seconds;
  // The renderer's threads by name, in % of a core: its main thread
  // ("chromium"), the compositor, the raster workers.
  const threads = {};
  const was = cpuBefore.threads.renderer || {};
  for (const [name, ticks] of Object.entries(cpuAfter.threads.renderer || {})) {
    const share = (ticks - (was[name] || 0)) / counted.seconds;
    if (share > 0) threads[name] = Number(share.toFixed(1));
  }
  return Object.assign(counted, {
    rendererPercent: percent("renderer"), mainPercent: mainThreadPercent(cpuBefore, cpuAfter, counted.seconds),
    gpuPercent: percent("gpu-process"), rendererThreads: threads,
    layoutsPerPoll: (after.LayoutCount - before.LayoutCount) / polls,
    styleRecalcsPerPoll: (after.RecalcStyleCount - before.RecalcStyleCount) / polls,
    mainThreadMsPerPoll: 1000 * (after.ThreadTime - before.ThreadTime) / polls,
    scriptMsPerPoll: 1000 * (after.ScriptDuration - before.ScriptDuration) / polls,
    domNodes: after.Nodes, layoutObjects: after.LayoutObjects,
  });
}

// VQ_BENCH_TRACE_OVER, tried by hand: each shown wave's group moved out
// of its plot's SVG into an SVG of its own laid over the plot (above the
// cursors and the legend, and left where it is when the plot moves): what
// a trace costs when its update repaints no other part of the plot.
function traceOver() {
  const NS = "http://www.w3.org/2000/svg";
  for (const line of document.querySelectorAll(".tab-content.show .wave-line")) {
    const group = line.parentNode;
    if (group.dataset.benchOver) continue;
    let root = line.ownerSVGElement;
    while (root.ownerSVGElement) root = root.ownerSVGElement;
    const m = group.parentNode.getCTM();
    const box = root.getBoundingClientRect();
    const holder = document.createElement("div");
    holder.style.cssText = "position: absolute; pointer-events: none; z-index: 5;";
    root.parentNode.appendChild(holder);
    const base = (holder.offsetParent || document.body).getBoundingClientRect();
    holder.style.left = (box.left - base.left) + "px";
    holder.style.top = (box.top - base.top) + "px";
    const over = document.createElementNS(NS, "svg");
    over.setAttribute("width", box.width);
    over.setAttribute("height", box.height);
    const g = document.createElementNS(NS, "g");
    g.setAttribute("transform", "matrix(" + [m.a, m.b, m.c, m.d, m.e, m.f].join(",") + ")");
    over.appendChild(g);
    holder.appendChild(over);
    group.dataset.benchOver = "1";
    g.appendChild(group);
  }
}

// The page's state: measured, and its frames traced. VQ_BENCH_STYLE, a
// style sheet laid over the page's, tries other ways of painting it by hand.
async function state(page, cdp) {
  if (process.env.VQ_BENCH_STYLE) await kit.overlayStyle(page, process.env.VQ_BENCH_STYLE);
  if (process.env.VQ_BENCH_TRACE_OVER) await page.evaluate(traceOver);
  await pointerAway(page);
  await page.waitForTimeout(1000);
  const figures = await measure(page, cdp, WINDOW_MS);
  const frames = await traceFrames(cdp, TRACE_MS);
  const paints = frames.eventsPerSecond.Paint || 0;
  figures.paintsPerSecond = paints;
  figures.paintArea = frames.paintArea;
  figures.layers = frames.layers.length;
  figures.layersDrawing = frames.layers.filter((l) => l.drawsContent).length;
  figures.tilesPerSecond = frames.rasterByLayer.reduce((sum, l) => sum + l.perSecond, 0);
  // The vertices of the shown waves' shapes: what a frame's raster strokes and fills.
  figures.pathPoints = await page.evaluate(() => {
    let n = 0;
    for (const e of document.querySelectorAll(".tab-content.show .wave, .tab-content.show .wave-line")) {
      n += ((e.getAttribute("points") || e.getAttribute("d") || "").match(/-?[\d.]+[ ,]+-?[\d.]+/g) || []).length;
    }
    return n;
  });
  figures.frames = frames;
  return figures;
}

// The renderers' main thread (it carries the process's name) between two
// readings of browserTicks, in % of a core: where the page's own work
// (script, style, layout, paint) runs, while raster and compositing run
// on the others.
function mainThreadPercent(before, after, seconds) {
  const was = (before.threads.renderer || {}).chromium || 0;
  return (((after.threads.renderer || {}).chromium || 0) - was) / seconds;
}

// One window of the floor's page: its timer runs, settles, is measured;
// with `form`, fed by the socket in that form of the replies.
async function floorWindow(floor, ms, form) {
  await floor.evaluate((f) => window.animate(true, f), form || null);
  await floor.waitForTimeout(300);
  const before = browserTicks(roots.floor);
  const counted = await floor.evaluate(async (span) => {
    const c = window.changes;
    const r = window.received;
    const at = performance.now();
    await new Promise((resolve) => setTimeout(resolve, span));
    return { seconds: (performance.now() - at) / 1000, changes: window.changes - c, received: window.received - r };
  }, ms);
  const after = browserTicks(roots.floor);
  await floor.evaluate(() => window.animate(false));
  return { rendererPercent: ((after.ticks.renderer || 0) - (before.ticks.renderer || 0)) / counted.seconds,
           mainPercent: mainThreadPercent(before, after, counted.seconds),
           gpuPercent: ((after.ticks["gpu-process"] || 0) - (before.ticks["gpu-process"] || 0)) / counted.seconds,
           stepsPerSecond: counted.changes / counted.seconds, messagesPerSecond: counted.received / counted.seconds };
}

// The floor's renderer time by kind and its largest other events, traced
// without the layer tree, its timer running (fed in `form`, if given).
async function floorKinds(floor, floorCdp, form) {
  await floor.evaluate((f) => window.animate(true, f), form || null);
  await floor.waitForTimeout(300);
  const traced = await traceFrames(floorCdp, TRACE_MS, undefined, { layers: false });
  await floor.evaluate(() => window.animate(false));
  return { rendererKinds: traced.rendererKinds, rendererOther: traced.rendererOther };
}

// The page's state beside the floor of its picture: the plots in the
// window with a live trace copied to a bare page of their own browser,
// then page and floor in turn, FLOOR_PAIRS pairs (the floor it is
// measured against first in every other pair), and each one's frames
// traced. Per pair the page's renderer CPU, the floor's, and their ratio.
async function stateBesideFloor(page, cdp, name) {
  if (process.env.VQ_BENCH_STYLE) await kit.overlayStyle(page, process.env.VQ_BENCH_STYLE);
  await page.waitForTimeout(1000);
  const picture = await floors.capture(page, 1500);
  const context = await floorBrowser.newContext();
  await context.route("**/*", (route) => route.abort());
  const floor = await floors.openFloor(context, picture);
  // The page's own replies of this state, replayed to the floor from a
  // loopback server: in two messages (as the page got them) and, when an
  // update has more than one, joined in one.
  let server = null;
  let recorded = null;
  let forms = [];
  if (FEED) {
    recorded = await feed.record(page, FEED_RECORD_MS);
    if (recorded.updates.length === 0) throw new Error("the page got no replies to replay in the " + name + " state");
    forms = recorded.updates.some((u) => u.messages.length > 1) ? ["two", "one"] : ["two"];
    if (process.env.VQ_BENCH_FEED_FORMS) forms = forms.filter((f) => process.env.VQ_BENCH_FEED_FORMS.split(",").includes(f));
    server = await feed.serve(recorded);
    const agreed = await floor.evaluate((a) => window.openFeeds(a),
                                        [server.port, recorded.protocol, recorded.updates.map((u) => u.poll), forms]);
    // The floor's sockets compress as the page's does, or the row says nothing.
    if (agreed.some((a) => a !== recorded.extensions)) {
      throw new Error("the floor's sockets agreed on '" + agreed.join("', '") + "', the page's on '" +
                      recorded.extensions + "'");
    }
  }
  await pointerAway(page);
  await pointerAway(floor);
  if (process.env.VQ_BENCH_SHOTS) {
    await floor.screenshot({ path: process.env.VQ_BENCH_SHOTS + "/floor-" + name + ".png" });
  }
  await floor.waitForTimeout(1000);
  const pairs = [];
  let figures = null;
  for (let k = 0; k < FLOOR_PAIRS; k++) {
    let shown, bare;
    const fed = {};
    // The page beside the floor it is measured against (fed in its own
    // messages; the bare floor without a feed), first in one pair and
    // second in the next; then the other fed forms and the bare floor. No
    // two windows of one kind follow each other: a spell of a busier
    // machine over some seconds falls on one page window, not on two of
    // the pairs' (which moves the median as a change of the page would).
    const beside = forms.length > 0 ? ["page", forms[0]] : ["page", "bare"];
    if (k % 2 === 1) beside.reverse();
    const order = forms.length > 0 ? beside.concat(forms.slice(1), ["bare"]) : beside;
    for (const kind of order) {
      if (kind === "page") shown = await measure(page, cdp, WINDOW_MS);
      else if (kind === "bare") bare = await floorWindow(floor, WINDOW_MS);
      else fed[kind] = await floorWindow(floor, WINDOW_MS, kind);
    }
    const pair = { page: shown.rendererPercent, floor: bare.rendererPercent, ratio: shown.rendererPercent / bare.rendererPercent,
                   floorSteps: bare.stepsPerSecond, pageGpu: shown.gpuPercent, floorGpu: bare.gpuPercent,
                   pageMain: shown.mainPercent, floorMain: bare.mainPercent };
    for (const [form, w] of Object.entries(fed)) {
      pair.fed = pair.fed || {};
      pair.fed[form] = { percent: w.rendererPercent, main: w.mainPercent,
                         ratio: w.rendererPercent / bare.rendererPercent,
                         steps: w.stepsPerSecond, messages: w.messagesPerSecond, gpu: w.gpuPercent };
    }
    pairs.push(pair);
    if (!figures) figures = shown;
  }
  const median = (values) => {
    const v = values.slice().sort((a, b) => a - b);
    return v.length % 2 ? v[v.length >> 1] : (v[v.length / 2 - 1] + v[v.length / 2]) / 2;
  };
  figures.rendererPercent = median(pairs.map((p) => p.page));
  const frames = await traceFrames(cdp, TRACE_MS);
  // Where each one's renderer time went, traced again without the layer
  // tree, which would weigh the page's paint by its size.
  const kinds = await traceFrames(cdp, TRACE_MS, undefined, { layers: false });
  await floor.evaluate(() => window.animate(true));
  const floorCdp = await context.newCDPSession(floor);
  const floorFrames = await traceFrames(floorCdp, TRACE_MS);
  await floor.evaluate(() => window.animate(false));
  const bareKinds = await floorKinds(floor, floorCdp);
  const fedKinds = {};
  for (const form of forms) fedKinds[form] = await floorKinds(floor, floorCdp, form);
  await floorCdp.detach();
  for (const [into, from] of [[frames, kinds], [floorFrames, bareKinds]]) {
    into.rendererKinds = from.rendererKinds;
    into.rendererOther = from.rendererOther;
  }
  await context.close();
  if (server) await server.close();
  figures.paintsPerSecond = frames.eventsPerSecond.Paint || 0;
  figures.paintArea = frames.paintArea;
  figures.layers = frames.layers.length;
  figures.layersDrawing = frames.layers.filter((l) => l.drawsContent).length;
  figures.tilesPerSecond = frames.rasterByLayer.reduce((sum, l) => sum + l.perSecond, 0);
  figures.pathPoints = await page.evaluate(() => {
    let n = 0;
    for (const e of document.querySelectorAll(".tab-content.show .wave, .tab-content.show .wave-line")) {
      n += ((e.getAttribute("points") || e.getAttribute("d") || "").match(/-?[\d.]+[ ,]+-?[\d.]+/g) || []).length;
    }
    return n;
  });
  figures.frames = frames;
  figures.picture = {
    pairs, floorPercent: median(pairs.map((p) => p.floor)), ratio: median(pairs.map((p) => p.ratio)),
    plots: picture.plots.map((p) => ({ at: [p.left, p.top], size: [p.width, p.height],
                                       live: p.live.map((l) => ({ kind: l.kind, rate: Number(l.rate.toFixed(1)),
                                                                  vertices: l.numbers ? l.numbers.length / 2 : 0,
                                                                  size: l.kind === "canvas" ? [l.width, l.height] : l.width })) })),
    frames: floorFrames,
  };
  if (FEED) {
    const byForm = {};
    for (const form of forms) {
      byForm[form] = { percent: median(pairs.map((p) => p.fed[form].percent)),
                       ratio: median(pairs.map((p) => p.fed[form].ratio)),
                       steps: median(pairs.map((p) => p.fed[form].steps)),
                       messages: median(pairs.map((p) => p.fed[form].messages)), frames: fedKinds[form] };
    }
    figures.picture.feed = { wire: feed.describe(recorded, /permessage-deflate/.test(recorded.extensions)),
                             polls: server.counts.polls, forms: byForm };
  }
  return figures;
}

// Waits until every shown plot's traces have stopped growing (a plot
// opened fills its window from the right over its first seconds): the
// picture measured is the one the view keeps showing.
async function fullTraces(page) {
  let last = "";
  for (let k = 0; k < 30; k++) {
    const now = await page.evaluate(() => Array.from(document.querySelectorAll(".tab-content.show .wave-line"))
      .map((e) => Math.round(e.getBBox().width / 10)).join(","));
    if (now !== "" && now === last) return;
    last = now;
    await page.waitForTimeout(1000);
  }
}

// Opens `file` from the first row's "+" menu and waits for its tab, shown.
async function openView(page, file) {
  const before = await page.locator("ul.tab").first().locator("li.tabselect").count();
  await page.locator(".vq-strip-tools").first().getByRole("button", { name: "Add a view" }).click();
  await page.locator("#vqviewmenu [data-vqview=\"" + file + "\"]").click();
  await page.waitForFunction((n) => {
    const tabs = document.querySelectorAll("ul.tab")[0].querySelectorAll("li.tabselect");
    return tabs.length === n + 1 && tabs[n].classList.contains("selected");
  }, before, { timeout: TIMEOUT });
}

async function check(page) {
  await page.setViewportSize(VIEWPORT);
  await page.addInitScript(installCounters);
  if (FEED) await page.addInitScript(feed.installRecorder);
  // What the first row's shown view holds that matches `selector`.
  await page.addInitScript(() => {
    window.firstRow = (selector) => {
      const row = document.querySelector(".row");
      return row ? row.querySelector(".tab-content.show " + selector) : null;
    };
  });
  await page.goto(base + "/");
  await page.getByRole("dialog").waitFor({ state: "visible", timeout: TIMEOUT });
  // The device and interface chosen as the dialog's own rows choose them.
  await page.waitForFunction(() => document.querySelector("#dialogDevicesBody tr.ui-selected") !== null, null,
                             { timeout: TIMEOUT });
  await page.evaluate((i) => {
    vq.transport.set("/local/seshdialog/selecteddevice", "string", "dev0");
    vq.transport.set("/local/seshdialog/selectedinterface", "string", i);
  }, deviceInterface);
  const start = page.getByRole("button", { name: "Start with default settings", exact: true });
  await page.waitForFunction(() => {
    const b = document.getElementById("seshstartdefault");
    return b && !b.disabled;
  }, null, { timeout: TIMEOUT });
  // The selection out and answered before the click: the click alone is timed.
  await kit.settled(page);
  await start.click();
  await page.waitForFunction(() => window.vqBench.firstDrawn > 0, null, { timeout: TIMEOUT });
  const first = await page.evaluate(() => ({ chain: window.vqBench.chain, polls: window.vqBench.polls }));
  const sent = first.polls.filter((p) => p.sent !== undefined && p.sent <= first.chain.firstDrawn).length;
  // A window of 0 ms times the start alone.
  if (WINDOW_MS === 0) {
    return { firstDrawnS: first.chain.firstDrawn / 1000, pollsBeforeFirstDrawn: sent, chain: first.chain,
             polls: first.polls };
  }
  const cdp = await page.context().newCDPSession(page);
  await cdp.send("Performance.enable");
  const states = {};
  states.started = await state(page, cdp);
  await openView(page, "plotter.html");
  await page.waitForFunction(() => firstRow(".vq-plotter .wave-line") !== null, null, { timeout: TIMEOUT });
  const plot = await page.evaluate(() => {
    let svg = firstRow(".vq-plotter .wave-line");
    for (let up = svg.parentElement; up; up = up.parentElement) if (up.tagName === "svg") svg = up;
    const r = svg.getBoundingClientRect();
    const byTag = {};
    for (const e of svg.querySelectorAll("*")) byTag[e.tagName] = (byTag[e.tagName] || 0) + 1;
    return { width: Math.round(r.width), height: Math.round(r.height), elements: byTag };
  });
  // Every plot the page shows, where it is: the bare page's floor of the
  // same plots draws a trace in each (a plot below the window too, as the
  // browser rasters near the window).
  plot.inView = await page.evaluate(() => {
    const svgs = new Set();
    for (const line of document.querySelectorAll(".tab-content.show .wave-line")) {
      let svg = line.ownerSVGElement;
      while (svg && svg.ownerSVGElement) svg = svg.ownerSVGElement;
      if (svg) svgs.add(svg);
    }
    const plots = Array.from(svgs).map((svg) => {
      const r = svg.getBoundingClientRect();
      return [Math.round(r.left + scrollX), Math.round(r.top + scrollY), Math.round(r.width), Math.round(r.height)];
    });
    const root = document.documentElement;
    return { view: [innerWidth, innerHeight], document: [root.scrollWidth, root.scrollHeight], plots };
  });
  await fullTraces(page);
  states.plotter = await stateBesideFloor(page, cdp, "plotter");
  if (process.env.VQ_BENCH_SHOTS) await page.screenshot({ path: process.env.VQ_BENCH_SHOTS + "/start-views-plotter.png" });
  await openView(page, "scope.html");
  await page.waitForFunction(() => firstRow(".vq-scope") !== null, null, { timeout: TIMEOUT });
  // A running scope: its "Run" switch on, as a user turns it on, and its
  // canvas painted.
  await page.locator(".row").first().locator(".tab-content.show label.vq-toggle", { hasText: /^Run$/ }).click();
  await page.waitForFunction(() => window.vqBench.canvases > 30, null, { timeout: TIMEOUT });
  await fullTraces(page);
  states.scope = await stateBesideFloor(page, cdp, "scope");
  if (process.env.VQ_BENCH_SHOTS) await page.screenshot({ path: process.env.VQ_BENCH_SHOTS + "/start-views.png" });
  return { firstDrawnS: first.chain.firstDrawn / 1000, pollsBeforeFirstDrawn: sent, chain: first.chain,
           polls: first.polls, plot, states, pointer: POINTER_TEXT };
}

kit.run(async (browser) => {
  [roots.page] = childProcesses();
  floorBrowser = await kit.launch();
  try {
    roots.floor = childProcesses().find((pid) => pid !== roots.page);
    return await kit.inContext(browser, evidence, "bench-start-views", check);
  } finally {
    await floorBrowser.close();
  }
});
