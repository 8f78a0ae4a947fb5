// The plotter view's benchmark driver: starts the session of the layout
// `layout` (one plotter tab) as the page's start form does, has the tab
// show `signal`, and measures over `window_ms`: the replies the page's
// reply applier (vq.replies) applied with a change of the plot, the CPU
// time of Chromium's renderer processes and of the web server (process
// `server_pid`) from /proc, and the renderer's main-thread
// time by kind from the browser's own metrics, and then what the plot's full
// window holds (its samples and the ones missing). With one page it also times
// "Start" to the first drawn value step by step, traces a few seconds of
// the whole browser as drawn (each thread's work by event, the composited
// layers: trace_frames.js) and of the renderer's main thread with
// the traces not rendered (its work by kind, the frames it began per
// poll); with `pages` above 1, that many pages (each its own context and
// session) show the plot at once. Arguments: base URL,
// evidence folder, layout name, device interface, signal path, window_ms,
// server_pid, pages. Prints one JSON line. A window of 0 ms times the start
// alone.
"use strict";
const fs = require("fs");
const kit = require("./kit.js");
const { browserTicks, processSeconds } = require("./browser_cpu.js");
const { traceFrames } = require("./trace_frames.js");

const [base, evidence, layout, deviceInterface, signal, windowText, serverPidText, pagesText] = process.argv.slice(2);
const WINDOW_MS = Number(windowText);
const SERVER_PID = Number(serverPidText);
const PAGES = Number(pagesText || "1");
const TRACE_MS = 3000;
const TIMEOUT = 120000;

// The renderer processes' CPU time in seconds, their number, and their
// threads' ticks by name.
function rendererSeconds() {
  const cpu = browserTicks();
  return { seconds: (cpu.ticks.renderer || 0) / 100, renderers: cpu.count.renderer || 0,
           threads: cpu.threads.renderer || {} };
}

// The renderer main thread's time by kind, in seconds, from the browser's
// performance metrics (all of the page's tasks since it opened): the
// durations are wall time, ThreadTime is the thread's CPU time.
const METRICS = ["ThreadTime", "TaskDuration", "ScriptDuration", "RecalcStyleDuration", "LayoutDuration"];
async function mainThreadSeconds(cdp) {
  const { metrics } = await cdp.send("Performance.getMetrics");
  const by = {};
  for (const m of metrics) if (METRICS.indexOf(m.name) >= 0) by[m.name] = m.value;
  return by;
}

// Counts, from before the page's first script runs: the time of the
// session's "Start", the replies applied with a change of a plotter view,
// and the first frame showing a drawn trace.
function installCounters() {
  const bench = { start: 0, firstDrawn: 0, applied: 0, replies: 0, ids: [], chain: {} };
  window.vqBench = bench;
  // The steps after "Start": the poll carrying it leaves, the first reply
  // after it comes, the reply that brings the plotter view, the first reply
  // with a drawn trace; each the time since "Start" in ms.
  const mark = (step) => {
    if (bench.start && !(step in bench.chain)) bench.chain[step] = performance.now() - bench.start;
  };
  // The polls' first seconds after "Start": when each left and its reply
  // came, the reply's length, the time its applier took and its largest
  // fragments.
  bench.polls = [];
  // The four largest fragments of a reply's text, "id type bytes" each: what
  // a slow step of a start carried. Read from the text, after the reply is
  // applied, so that the page's own time is not lengthened.
  function largestFragments(text) {
    const starts = [];
    const tag = /<data childid="([^"]*)" type="([^"]*)"/g;
    for (let m = tag.exec(text); m; m = tag.exec(text)) starts.push({ at: m.index, id: m[1], type: m[2] });
    return starts.map((s, i) => ({ name: s.id + " " + s.type, bytes: (i + 1 < starts.length ? starts[i + 1].at : text.length) - s.at }))
      .sort((a, b) => b.bytes - a.bytes).slice(0, 4).map((f) => f.name + " " + f.bytes);
  }
  const since = () => Math.round(performance.now() - bench.start);
  const note = (entry) => {
    if (bench.start && bench.polls.length < 80) bench.polls.push(entry);
  };
  const send = WebSocket.prototype.send;
  WebSocket.prototype.send = function (data) {
    if (bench.start && String(data).indexOf("sessiondialog%2Fstart") >= 0) mark("pollSent");
    note({ sent: since(), commands: String(data).length });
    return send.apply(this, arguments);
  };
  bench.mark = mark;
  // The page's scripts have all run when its first event comes, before its
  // transport starts.
  function wrapOnce(name, wrap) {
    document.addEventListener("DOMContentLoaded", () => { if (window.vq) wrap(window.vq[name]); });
  }
  wrapOnce("replies", (replies) => {
    const apply = replies.applyReply;
    replies.applyReply = function (text, observe) {
      if (bench.chain.pollSent !== undefined) mark("firstReply");
      const began = performance.now();
      let plotted = false;
      const doc = apply.call(this, text, function (element) {
        const applied = observe ? observe(element) : true;
        const id = element.getAttribute("childid") || "";
        const figure = document.querySelector(".vq-plotter");
        if (applied !== false && figure && id.indexOf(figure.id) === 0) {
          plotted = true;
          if (bench.ids.length < 20 && bench.ids.indexOf(id) < 0) bench.ids.push(id);
        }
        return applied;
      });
      note({ reply: since(), bytes: text.length, applyMs: Math.round(performance.now() - began),
             largest: bench.start && bench.polls.length < 80 ? largestFragments(text) : [] });
      bench.replies++;
      if (plotted) bench.applied++;
      if (bench.start && document.querySelector(".vq-plotter")) mark("plotterShown");
      if (bench.start && document.querySelector(".vq-plotter .wave")) mark("traceApplied");
      return doc;
    };
  });
  wrapOnce("transport", (transport) => {
    const set = transport.set;
    transport.set = function (path) {
      if (path === "/local/sessiondialog/start" && !bench.start) {
        bench.start = performance.now();
        bench.startClock = Date.now();
      }
      return set.apply(this, arguments);
    };
  });
  const look = (at) => {
    if (document.querySelector(".vq-plotter .wave")) bench.firstDrawn = at;
    else requestAnimationFrame(look);
  };
  requestAnimationFrame(look);
}

// The page's counters over `ms`. Nothing here asks for frames: a frame
// counter would make the renderer draw every display frame.
function countPage(page, ms) {
  return page.evaluate(async (span) => {
    const b = window.vqBench;
    const before = { applied: b.applied, replies: b.replies, polls: window.vq.transport.state().polls };
    const at = performance.now();
    await new Promise((resolve) => setTimeout(resolve, span));
    return { ms: performance.now() - at, applied: b.applied - before.applied,
             replies: b.replies - before.replies, polls: window.vq.transport.state().polls - before.polls };
  }, ms);
}

// Every page's counters over `ms`, with the CPU of the renderers and of the
// web server and each page's main-thread time by kind in that time.
async function measure(shown, ms) {
  const cpuBefore = rendererSeconds();
  const serverBefore = processSeconds(SERVER_PID);
  const mainBefore = await Promise.all(shown.map((s) => mainThreadSeconds(s.cdp)));
  const counted = await Promise.all(shown.map((s) => countPage(s.page, ms)));
  const mainAfter = await Promise.all(shown.map((s) => mainThreadSeconds(s.cdp)));
  const serverAfter = processSeconds(SERVER_PID);
  const cpuAfter = rendererSeconds();
  counted.forEach((c, i) => {
    c.mainThread = {};
    for (const name of METRICS) c.mainThread[name] = mainAfter[i][name] - mainBefore[i][name];
  });
  // Each renderer thread's share of a core in the window, in percent.
  const rendererThreads = {};
  for (const name of Object.keys(cpuAfter.threads)) {
    rendererThreads[name] = (cpuAfter.threads[name] - (cpuBefore.threads[name] || 0)) / ms * 1000;
  }
  return { pages: counted, rendererSeconds: cpuAfter.seconds - cpuBefore.seconds, renderers: cpuAfter.renderers,
           rendererThreads, serverSeconds: serverAfter - serverBefore };
}

// The renderer main thread's self time by trace event over `ms`: the
// longest kinds of work of a poll at full pace; and the frames its main
// thread began per poll of `page` meanwhile (a frame asked for without a
// change to draw costs as well).
async function traceMainThread(cdp, ms, page) {
  const pollsBefore = await page.evaluate(() => window.vq.transport.state().polls);
  const events = [];
  cdp.on("Tracing.dataCollected", (data) => events.push(...data.value));
  const complete = new Promise((resolve) => cdp.once("Tracing.tracingComplete", resolve));
  await cdp.send("Profiler.enable");
  await cdp.send("Profiler.start");
  await cdp.send("Tracing.start", { categories: "devtools.timeline,disabled-by-default-devtools.timeline,cc,blink",
                                    transferMode: "ReportEvents" });
  await new Promise((resolve) => setTimeout(resolve, ms));
  await cdp.send("Tracing.end");
  const polls = (await page.evaluate(() => window.vq.transport.state().polls)) - pollsBefore;
  const { profile } = await cdp.send("Profiler.stop");
  await complete;
  const main = events.filter((e) => e.ph === "M" && e.name === "thread_name" && e.args.name === "CrRendererMain")
    .map((e) => e.pid + ":" + e.tid);
  const spans = events.filter((e) => e.ph === "X" && e.dur !== undefined && main.indexOf(e.pid + ":" + e.tid) >= 0)
    .sort((a, b) => a.ts - b.ts || b.dur - a.dur);
  // Self time: an event's span less the spans nested in it.
  const self = new Map();
  const open = [];
  for (const e of spans) {
    while (open.length && open[open.length - 1].ts + open[open.length - 1].dur <= e.ts) open.pop();
    if (open.length) self.set(open[open.length - 1].name, (self.get(open[open.length - 1].name) || 0) - e.dur);
    self.set(e.name, (self.get(e.name) || 0) + e.dur);
    open.push(e);
  }
  const kinds = Array.from(self.entries()).map(([name, us]) => ({ name, msPerSecond: us / ms }))
    .sort((a, b) => b.msPerSecond - a.msPerSecond).slice(0, 16);
  const frames = spans.filter((e) => e.name === "ProxyMain::BeginMainFrame").length;
  return { events: kinds, functions: functionSelfTimes(profile, ms), threads: rendererThreads(events, main, ms),
           polls, frames };
}

// Every thread of the renderer processes whose main thread is in `main`:
// the CPU time (where the trace has it, else the wall time) of its
// outermost spans and their longest kinds, so that the work off the main
// thread (compositing, raster) shows beside it.
function rendererThreads(events, main, ms) {
  const pids = new Set(main.map((key) => key.split(":")[0]));
  const names = new Map();
  for (const e of events) {
    if (e.ph === "M" && e.name === "thread_name" && pids.has(String(e.pid))) names.set(e.pid + ":" + e.tid, e.args.name);
  }
  const byThread = new Map();
  const spans = events.filter((e) => e.ph === "X" && e.dur !== undefined && pids.has(String(e.pid)))
    .sort((a, b) => a.ts - b.ts || b.dur - a.dur);
  const ends = new Map();
  for (const e of spans) {
    const key = e.pid + ":" + e.tid;
    if ((ends.get(key) || 0) > e.ts) continue;
    ends.set(key, e.ts + e.dur);
    const name = (names.get(key) || "thread " + e.tid).replace(/\d+$/, "");
    const entry = byThread.get(name) || { msPerSecond: 0, kinds: new Map() };
    const us = e.tdur !== undefined ? e.tdur : e.dur;
    entry.msPerSecond += us / ms;
    entry.kinds.set(e.name, (entry.kinds.get(e.name) || 0) + us / ms);
    byThread.set(name, entry);
  }
  return Array.from(byThread.entries()).map(([name, entry]) => ({
    name, msPerSecond: entry.msPerSecond,
    kinds: Array.from(entry.kinds.entries()).sort((a, b) => b[1] - a[1]).slice(0, 6)
      .map(([kind, perSecond]) => kind + " " + perSecond.toFixed(2)),
  })).sort((a, b) => b.msPerSecond - a.msPerSecond);
}

// The script functions' self time from a CPU profile, the longest first.
function functionSelfTimes(profile, ms) {
  const byNode = new Map(profile.nodes.map((n) => [n.id, n]));
  const self = new Map();
  profile.samples.forEach((id, i) => {
    const node = byNode.get(id);
    const frame = node.callFrame;
    const name = (frame.functionName || "(anonymous)") + " " + frame.url.split("/").pop() + ":" + frame.lineNumber;
    self.set(name, (self.get(name) || 0) + (profile.timeDeltas[i] || 0));
  });
  return Array.from(self.entries()).map(([name, us]) => ({ name, msPerSecond: us / ms }))
    .sort((a, b) => b.msPerSecond - a.msPerSecond).slice(0, 16);
}

// One page with the session of `layout` started and the tab showing
// `signal` alone, its "Start" chain timed.
async function showPlot(page) {
  await page.addInitScript(installCounters);
  await kit.startSession(page, base, layout, deviceInterface);
  const figure = await page.waitForFunction(() => {
    const f = document.querySelector(".vq-plotter");
    return f && f.id;
  }, null, { timeout: TIMEOUT }).then((h) => h.jsonValue());
  await page.waitForFunction(() => window.vqBench.firstDrawn > 0, null, { timeout: TIMEOUT });
  const first = await page.evaluate(() => ({ start: window.vqBench.start, drawn: window.vqBench.firstDrawn }));
  // The signal asked for, alone in the tab: added beside the preset's and
  // then the preset's dropped. Emptied first, the plot would let go of the
  // demodulator's stream until the signal came, and the trace would keep
  // that hole for a whole window.
  await kit.chooseSignal(page, figure, signal);
  await page.click("#" + figure + "addbutton");
  await page.waitForFunction((f) => document.querySelectorAll("#" + f + "p0 .wave-line").length === 2, figure,
                             { timeout: TIMEOUT });
  await page.evaluate((a) => vq.transport.set("/local/" + a.figure + "/signalselect", "string", a.signal),
                      { figure, signal });
  await page.waitForFunction((f) => document.querySelectorAll("#" + f + "p0 .wave-line").length === 1, figure,
                             { timeout: TIMEOUT });
  const cdp = await page.context().newCDPSession(page);
  await cdp.send("Performance.enable");
  return { page, cdp, figure, firstDrawnS: (first.drawn - first.start) / 1000,
           chain: await page.evaluate(() => Object.assign({ startClock: new Date(window.vqBench.startClock).toISOString() },
                                                          window.vqBench.chain, { polls: window.vqBench.polls })) };
}

// Ways of painting the same plot, each a style sheet laid over the page's
// (and optionally a script run before it): they take turns in windows of
// VARIANT_MS, ROUNDS rounds, so that the machine's load falls on each alike;
// per variant the renderer's CPU in % of a core. By default the plot as
// drawn against the plot with its traces' shapes not rendered (their
// attributes still applied): what drawing the traces costs; and against the
// view's panel painted with the page. VQ_BENCH_VARIANTS
// (JSON, name to CSS or to { css, script }) tries others; VQ_BENCH_SHOTS
// names a folder for a screenshot of each at 1280 x 800.
const VARIANT_MS = 3000;
const ROUNDS = 4;
const DEFAULT_VARIANTS = {
  "as drawn": "",
  "traces not rendered": ".vq-plotter .wave, .vq-plotter .wave-line { display: none; }",
  // The view's panel painted with the page around it, as before it became
  // a stacking context of its own: what walking it again each frame costs.
  "panel painted with the page": ".vq-view > .vq-figure-controls { isolation: auto !important; }",
};
// The style sheet `css` laid over the page's.
const paintAs = kit.overlayStyle;

async function variants(shown) {
  const sheets = process.env.VQ_BENCH_VARIANTS ? JSON.parse(process.env.VQ_BENCH_VARIANTS) : DEFAULT_VARIANTS;
  const names = Object.keys(sheets);
  const cpu = {};
  for (let round = 0; round < ROUNDS && names.length; round++) {
    for (const name of names) {
      const sheet = typeof sheets[name] === "string" ? { css: sheets[name] } : sheets[name];
      if (sheet.script) await shown.page.evaluate(sheet.script);
      await paintAs(shown.page, sheet.css || "");
      await measure([shown], 500);
      const window = await measure([shown], VARIANT_MS);
      const entry = cpu[name] || { seconds: 0, rendererSeconds: 0, applied: 0 };
      entry.seconds += window.pages[0].ms / 1000;
      entry.rendererSeconds += window.rendererSeconds;
      entry.applied += window.pages[0].applied;
      cpu[name] = entry;
      if (round === 0 && process.env.VQ_BENCH_SHOTS) {
        await shown.page.screenshot({ path: process.env.VQ_BENCH_SHOTS + "/" + name + ".png" });
      }
    }
  }
  // With VQ_BENCH_TRACE_VARIANTS=1 each variant's frames traced as well
  // (trace_frames.js): where the work of one went that another saves.
  const frames = {};
  if (process.env.VQ_BENCH_TRACE_VARIANTS === "1") {
    for (const name of names) {
      const sheet = typeof sheets[name] === "string" ? { css: sheets[name] } : sheets[name];
      if (sheet.script) await shown.page.evaluate(sheet.script);
      await paintAs(shown.page, sheet.css || "");
      await measure([shown], 500);
      frames[name] = await traceFrames(shown.cdp, TRACE_MS);
    }
  }
  return names.map((name) => ({ name, rendererPercent: 100 * cpu[name].rendererSeconds / cpu[name].seconds,
                                appliedPerSecond: cpu[name].applied / cpu[name].seconds, frames: frames[name] }));
}

// The vertices of each drawn shape of the plot's trace beside its width on
// screen in pixels: how much the path data carries against what the pixels
// show.
function traceShapes(page, figure) {
  return page.evaluate((f) => Array.from(document.querySelectorAll("#" + f + "p0 .wave, #" + f + "p0 .wave-line"))
    .map((e) => ({ tag: e.tagName, width: Math.round(e.getBoundingClientRect().width),
                   vertices: ((e.getAttribute("d") || e.getAttribute("points") || "").match(/-?[\d.]+[ ,]-?[\d.]+/g) ||
                              []).length })), figure);
}

// The samples of the plot's window as its download link gives them (raw,
// one line each, time first): how many, how many are missing between them
// (a step of k sample periods misses k - 1; the period is the most common
// step) and the widest step in seconds.
async function windowSamples(page, figure) {
  const times = await page.evaluate(async (plot) => {
    const token = window.vq.transport.state().token;
    const reply = await fetch("/download?action=savedata&id=" + plot + "&vqSessionId=" + token, { cache: "no-store" });
    const lines = (await reply.text()).split("\n");
    return lines.map((line) => /^\s*(-?\d+\.\d+)\D+?-?\d+\.\d+\s*$/.exec(line)).filter((m) => m).map((m) => Number(m[1]));
  }, figure + "p0");
  const steps = times.slice(1).map((t, i) => t - times[i]);
  if (steps.length === 0) throw new Error("the plot holds " + times.length + " samples after its window");
  const counts = new Map();
  for (const step of steps) counts.set(step.toFixed(6), (counts.get(step.toFixed(6)) || 0) + 1);
  const period = Number(Array.from(counts.entries()).sort((a, b) => b[1] - a[1])[0][0]);
  const missing = steps.reduce((sum, step) => sum + Math.max(0, Math.round(step / period) - 1), 0);
  return { samples: times.length, missing, periodS: period, widestStepS: Math.max(...steps) };
}

async function check(page) {
  if (process.env.VQ_BENCH_SHOTS) await page.setViewportSize({ width: 1280, height: 800 });
  const shown = await showPlot(page);
  // Settled for a second before the window.
  await measure([shown], 1000);
  const window = await measure([shown], WINDOW_MS);
  const { figure } = shown;
  // Eleven seconds after the signal came, its 10 s window is full.
  const samples = await windowSamples(page, figure);
  return { figure, firstDrawnS: shown.firstDrawnS, chain: shown.chain, window, samples, variants: await variants(shown),
           frames: await paintAs(page, "").then(() => measure([shown], 500)).then(() => traceFrames(shown.cdp, TRACE_MS)),
           shapes: await traceShapes(page, figure),
           trace: await paintAs(page, DEFAULT_VARIANTS["traces not rendered"])
             .then(() => traceMainThread(shown.cdp, TRACE_MS, page)),
           plotIds: await page.evaluate(() => window.vqBench.ids),
           // What the page holds (a frame's paint walks what shares a layer with the trace) and the size
           // of the plot's picture, its outermost SVG, in CSS px (for the bare pages of bench_paint_floor.js).
           dom: await page.evaluate((f) => {
             let svg = document.querySelector("#" + f + "p0 .wave-line");
             for (let up = svg && svg.parentElement; up; up = up.parentElement) if (up.tagName === "svg") svg = up;
             const byTag = {};
             if (svg) for (const e of svg.querySelectorAll("*")) byTag[e.tagName] = (byTag[e.tagName] || 0) + 1;
             const r = svg ? svg.getBoundingClientRect() : { width: 0, height: 0 };
             return { elements: document.getElementsByTagName("*").length, plotSvg: byTag,
                      plotWidth: Math.round(r.width), plotHeight: Math.round(r.height) };
           }, figure),
           legend: await page.evaluate((f) => Array.from(document.querySelectorAll("#" + f + "p0l0g text"))
               .map((t) => t.textContent), figure) };
}

// `PAGES` pages, each in a context of its own, all showing the plot; the
// page that started last sets the window's start.
async function checkMany(browser) {
  const contexts = [];
  try {
    const shown = await Promise.all(Array.from({ length: PAGES }, async (_, i) => {
      const context = await kit.loopbackContext(browser);
      contexts.push(context);
      const page = await context.newPage();
      try {
        return await showPlot(page);
      } catch (e) {
        fs.mkdirSync(evidence, { recursive: true });
        await page.screenshot({ path: evidence + "/bench-plotter-" + i + ".png" }).catch(() => {});
        throw e;
      }
    }));
    await measure(shown, 1000);
    return { window: await measure(shown, WINDOW_MS) };
  } finally {
    await Promise.all(contexts.map((c) => c.close()));
  }
}

// With a window of 0 ms only the start: "Start" to the first drawn value
// and its steps.
async function checkStart(page) {
  const shown = await showPlot(page);
  return { firstDrawnS: shown.firstDrawnS, chain: shown.chain };
}

kit.run((browser) => PAGES > 1 ? checkMany(browser)
  : kit.inContext(browser, evidence, "bench-plotter", WINDOW_MS > 0 ? check : checkStart));
