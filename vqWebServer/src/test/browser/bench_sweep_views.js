// The live views beside a continuous sweep, a benchmark driver of
// BrowserPlotterBench.py: starts the session of `layout` (a scope, a
// plotter, a numerical view, a spectrum and a sweeper, each in a row of its
// own) as the page's start form does, sets the scope and the spectrum
// running and has the sweeper's Run off and on by turns, ROUNDS rounds of
// `window_ms` each, so that the machine's load falls on both alike. Per
// turn: the changes each view's picture took (a view's count rises once for
// each batch of changes the page made in it, which is once a reply that
// brought it something), the polls, the replies' bytes and the time the
// reply applier took, the CPU of Chromium's renderers and of the web server
// (process `server_pid`), and the largest fragments of the replies by kind.
// Then the sweep runs on alone for `memory_ms`: the web server's resident
// memory after its first minute and at the end, with the sweeps done
// meanwhile and the rows of the sweeper's history list. Arguments: base
// URL, evidence folder, layout name, device interface, window_ms,
// server_pid, memory_ms. Prints one JSON line.
"use strict";
const fs = require("fs");
const kit = require("./kit.js");
const { browserTicks, processSeconds } = require("./browser_cpu.js");
const { countViewChanges } = require("./plotview.js");

const [base, evidence, layout, deviceInterface, windowText, serverPidText, memoryText] = process.argv.slice(2);
const WINDOW_MS = Number(windowText);
const SERVER_PID = Number(serverPidText);
const MEMORY_MS = Number(memoryText || "0");
const ROUNDS = 4;
const SETTLE_MS = 2000;
const TIMEOUT = 120000;
const VIEWS = ["scope", "plotter", "numerical", "spectrum", "sweep"];

// The web server's resident memory in bytes.
function serverRss() {
  const status = fs.readFileSync("/proc/" + SERVER_PID + "/status", "utf8");
  return Number(/VmRSS:\s+(\d+)/.exec(status)[1]) * 1024;
}

// The element ids of the five views' figures, once each has its picture.
async function findViews(page) {
  const views = await page.waitForFunction(() => {
    const id = (selector) => {
      const e = document.querySelector(selector);
      return e ? e.id : null;
    };
    const found = { scope: id(".vq-scope"), plotter: id(".vq-plotter"), spectrum: id(".vq-zoomfft .vq-figure"),
                    sweep: id(".vq-sweep .vq-figure"), numerical: (id("ul.num-plotlist") || "").replace(/ul$/, "") };
    return Object.values(found).every((v) => v) ? found : null;
  }, null, { timeout: TIMEOUT }).then((h) => h.jsonValue());
  await page.waitForFunction((v) => ["scope", "plotter", "spectrum", "sweep"]
    .every((view) => document.getElementById(v[view] + "p0panaxis")), views, { timeout: TIMEOUT });
  return views;
}

// Counters in the page beside each view's changes (`count`, plotview.js):
// the replies' bytes, the applier's time and the bytes by fragment kind
// ("<view> <type>").
function installCounters(views, count) {
  const bench = { count, replies: 0, bytes: 0, applyMs: 0, fragments: {} };
  const viewOf = (id) => Object.keys(views).find((view) => id.indexOf(views[view]) === 0) || "page";
  const apply = window.vq.replies.applyReply;
  window.vq.replies.applyReply = function (text, observe) {
    const began = performance.now();
    const doc = apply.call(this, text, observe);
    bench.applyMs += performance.now() - began;
    bench.replies++;
    bench.bytes += text.length;
    const tag = /<data childid="([^"]*)" type="([^"]*)"/g;
    let last = null;
    const note = (end) => {
      if (!last) return;
      const key = viewOf(last.id) + " " + last.type;
      bench.fragments[key] = (bench.fragments[key] || 0) + end - last.at;
    };
    for (let m = tag.exec(text); m; m = tag.exec(text)) {
      note(m.index);
      last = { at: m.index, id: m[1], type: m[2] };
    }
    note(text.length);
    return doc;
  };
  window.vqViewsBench = bench;
}

function snapshot(page) {
  return page.evaluate(() => {
    const b = window.vqViewsBench;
    return { at: performance.now(), count: Object.assign({}, b.count), replies: b.replies, bytes: b.bytes,
             applyMs: b.applyMs, fragments: Object.assign({}, b.fragments), polls: window.vq.transport.state().polls };
  });
}

// One turn of `ms`: the page's counts and the processes' CPU in it.
async function turn(page, ms) {
  const rendererBefore = browserTicks().ticks.renderer || 0;
  const serverBefore = processSeconds(SERVER_PID);
  const before = await snapshot(page);
  await new Promise((resolve) => setTimeout(resolve, ms));
  const after = await snapshot(page);
  const serverAfter = processSeconds(SERVER_PID);
  const rendererAfter = browserTicks().ticks.renderer || 0;
  const seconds = (after.at - before.at) / 1000;
  const perSecond = {};
  for (const view of Object.keys(after.count)) perSecond[view] = (after.count[view] - before.count[view]) / seconds;
  const fragments = {};
  for (const key of Object.keys(after.fragments)) {
    const bytes = after.fragments[key] - (before.fragments[key] || 0);
    if (bytes > 0) fragments[key] = bytes / seconds;
  }
  return { seconds, perSecond, pollsPerSecond: (after.polls - before.polls) / seconds,
           replyBytesPerSecond: (after.bytes - before.bytes) / seconds,
           applyMsPerReply: (after.applyMs - before.applyMs) / Math.max(after.replies - before.replies, 1),
           fragmentBytesPerSecond: fragments, rendererSeconds: (rendererAfter - rendererBefore) / 100,
           serverSeconds: serverAfter - serverBefore, serverRss: serverRss() };
}

// The sums of the turns of one kind: rates over their whole time.
function total(turns) {
  const seconds = turns.reduce((s, t) => s + t.seconds, 0);
  const weighted = (get) => turns.reduce((s, t) => s + get(t) * t.seconds, 0) / seconds;
  const perSecond = {};
  for (const view of VIEWS) perSecond[view] = weighted((t) => t.perSecond[view]);
  return { seconds, perSecond, slowestTurn: Math.min(...turns.map((t) => Math.min(
    ...["scope", "plotter", "numerical"].map((v) => t.perSecond[v])))),
           pollsPerSecond: weighted((t) => t.pollsPerSecond), replyBytesPerSecond: weighted((t) => t.replyBytesPerSecond),
           applyMsPerReply: weighted((t) => t.applyMsPerReply),
           rendererPercent: 100 * turns.reduce((s, t) => s + t.rendererSeconds, 0) / seconds,
           serverPercent: 100 * turns.reduce((s, t) => s + t.serverSeconds, 0) / seconds };
}

async function check(page) {
  await page.setViewportSize({ width: 1600, height: 2100 });
  await kit.startSession(page, base, layout, deviceInterface);
  await page.waitForFunction(() => window.vq.replies && window.vq.transport, null, { timeout: TIMEOUT });
  const views = await findViews(page);
  await page.evaluate(`(${installCounters})(${JSON.stringify(views)}, (${countViewChanges})(${JSON.stringify(views)}));`);
  const run = (view, on) => page.evaluate((a) => vq.transport.set("/local/" + a.id + "/run", "bool", a.on ? "1" : "0"),
                                          { id: views[view], on });
  await run("scope", true);
  await run("spectrum", true);
  await kit.settled(page);
  await new Promise((resolve) => setTimeout(resolve, SETTLE_MS));
  const turns = { off: [], on: [] };
  for (let round = 0; round < ROUNDS; round++) {
    for (const sweeping of [false, true]) {
      await run("sweep", sweeping);
      await kit.settled(page);
      await new Promise((resolve) => setTimeout(resolve, SETTLE_MS));
      turns[sweeping ? "on" : "off"].push(await turn(page, WINDOW_MS));
    }
  }
  // The sweep left running: what the web server holds after a minute and
  // at the end, and the sweeps it made meanwhile.
  const memory = { samples: [] };
  if (MEMORY_MS > 0) {
    const rows = () => page.evaluate((id) => document.querySelectorAll("#" + id + "sweephistorylist tr.hlist_row").length,
                                     views.sweep);
    const began = Date.now();
    const progress = [];
    while (Date.now() - began < MEMORY_MS) {
      const t = await turn(page, 10000);
      memory.samples.push({ s: Math.round((Date.now() - began) / 1000), rss: t.serverRss, rows: await rows(),
                            perSecond: t.perSecond, pollsPerSecond: t.pollsPerSecond });
      progress.push(t);
    }
    memory.rate = total(progress);
  }
  const shot = evidence + "/bench-sweep-views.png";
  fs.mkdirSync(evidence, { recursive: true });
  await page.screenshot({ path: shot }).catch(() => {});
  return { views, off: total(turns.off), on: total(turns.on), turns, memory, screenshot: shot };
}

kit.run((browser) => kit.inContext(browser, evidence, "bench-sweep-views", check));
