// The plotter view's benchmark driver: starts the session of the layout
// `layout` (one plotter tab) as the page's start form does, has the tab
// show `signal`, and measures over `window_ms`: the replies the page's
// reply applier (vqReplies) applied with a change of the plot, the display's
// frames, and the CPU time of Chromium's renderer processes from /proc.
// Also times "Start" to the first drawn value of the plot. Arguments: base
// URL, evidence folder, layout name, device interface, signal path,
// window_ms. Prints one JSON line.
"use strict";
const fs = require("fs");
const kit = require("./kit.js");

const [base, evidence, layout, deviceInterface, signal, windowText] = process.argv.slice(2);
const WINDOW_MS = Number(windowText);
const TIMEOUT = 60000;

// The renderer processes among the descendants of this process (Chromium
// is its child) and their CPU time in seconds.
function rendererSeconds() {
  const parents = new Map();
  for (const name of fs.readdirSync("/proc")) {
    if (!/^\d+$/.test(name)) continue;
    try {
      const stat = fs.readFileSync("/proc/" + name + "/stat", "utf8");
      // The fields after the command name, which may hold blanks.
      const fields = stat.slice(stat.lastIndexOf(")") + 2).split(" ");
      parents.set(Number(name), { ppid: Number(fields[1]), ticks: Number(fields[11]) + Number(fields[12]) });
    } catch (e) {
      // The process ended meanwhile.
    }
  }
  const ours = (pid) => {
    for (let p = pid; p > 1 && parents.has(p); p = parents.get(p).ppid) if (p === process.pid) return true;
    return false;
  };
  let ticks = 0;
  let count = 0;
  for (const [pid, entry] of parents) {
    if (!ours(pid)) continue;
    let command = "";
    try {
      command = fs.readFileSync("/proc/" + pid + "/cmdline", "utf8");
    } catch (e) {
      continue;
    }
    if (command.indexOf("--type=renderer") < 0) continue;
    ticks += entry.ticks;
    count++;
  }
  // Linux reports process times in clock ticks of 1/100 s.
  return { seconds: ticks / 100, renderers: count };
}

// Counts, from before the page's first script runs: the time of the
// session's "Start", the replies applied with a change of a plotter view,
// and the first frame showing a drawn trace.
function installCounters() {
  const bench = { start: 0, firstDrawn: 0, applied: 0, replies: 0, ids: [] };
  window.vqBench = bench;
  function wrapOnce(name, wrap) {
    let value;
    Object.defineProperty(window, name, {
      configurable: true,
      get: () => value,
      set: (v) => { value = v; wrap(v); },
    });
  }
  wrapOnce("vqReplies", (replies) => {
    const apply = replies.applyReply;
    replies.applyReply = function (text, observe) {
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
      bench.replies++;
      if (plotted) bench.applied++;
      return doc;
    };
  });
  wrapOnce("vqTransport", (transport) => {
    const set = transport.set;
    transport.set = function (path) {
      if (path === "/local/sessiondialog/start" && !bench.start) bench.start = performance.now();
      return set.apply(this, arguments);
    };
  });
  const look = (at) => {
    if (document.querySelector(".vq-plotter .wave")) bench.firstDrawn = at;
    else requestAnimationFrame(look);
  };
  requestAnimationFrame(look);
}

// The page's counters, its frames and the renderers' CPU over `ms`.
async function measure(page, ms) {
  const cpuBefore = rendererSeconds();
  const counted = await page.evaluate(async (span) => {
    const b = window.vqBench;
    const before = { applied: b.applied, replies: b.replies, polls: window.vqTransport.state().polls };
    let frames = 0;
    let counting = true;
    const frame = () => {
      frames++;
      if (counting) requestAnimationFrame(frame);
    };
    requestAnimationFrame(frame);
    const at = performance.now();
    await new Promise((resolve) => setTimeout(resolve, span));
    counting = false;
    return { ms: performance.now() - at, frames, applied: b.applied - before.applied,
             replies: b.replies - before.replies, polls: window.vqTransport.state().polls - before.polls };
  }, ms);
  const cpuAfter = rendererSeconds();
  counted.rendererSeconds = cpuAfter.seconds - cpuBefore.seconds;
  counted.renderers = cpuAfter.renderers;
  return counted;
}

async function check(page) {
  await page.addInitScript(installCounters);
  await kit.startSession(page, base, layout, deviceInterface);
  const figure = await page.waitForFunction(() => {
    const f = document.querySelector(".vq-plotter");
    return f && f.id;
  }, null, { timeout: TIMEOUT }).then((h) => h.jsonValue());
  await page.waitForFunction(() => window.vqBench.firstDrawn > 0, null, { timeout: TIMEOUT });
  const first = await page.evaluate(() => ({ start: window.vqBench.start, drawn: window.vqBench.firstDrawn }));
  // The signal asked for, alone in the tab.
  await page.evaluate((f) => vqTransport.set("/local/" + f + "/signalselect", "string", ""), figure);
  await page.waitForFunction((f) => !document.querySelector("#" + f + "p0 .wave"), figure, { timeout: TIMEOUT });
  await kit.type(page, "#" + figure + "signaltoadd", signal);
  await page.click("#" + figure + "addbutton");
  await page.waitForFunction((f) => document.querySelector("#" + f + "p0 .wave"), figure, { timeout: TIMEOUT });
  // Settled for a second before the window.
  await measure(page, 1000);
  const window = await measure(page, WINDOW_MS);
  return { figure, firstDrawnS: (first.drawn - first.start) / 1000, window,
           plotIds: await page.evaluate(() => window.vqBench.ids),
           legend: await page.evaluate((f) => Array.from(document.querySelectorAll("#" + f + "p0l0g text"))
               .map((t) => t.textContent), figure) };
}

kit.run((browser) => kit.inContext(browser, evidence, "bench-plotter", check));
