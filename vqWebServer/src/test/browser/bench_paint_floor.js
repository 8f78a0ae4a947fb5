// What a moving trace costs this machine's Chromium at all: small static
// pages, no server, each a plot-sized picture whose trace (a line of 163
// vertices and a min/max band of 326, as the plotter draws one column per
// 5 px) changes 30 times a second from a timer, built in different ways.
// The pages take turns in windows of WINDOW_MS, ROUNDS rounds, so that the
// machine's load falls on each alike; per page the CPU of the renderer
// processes in % of a core, by thread (from /proc/PID/task/*/stat), and of
// the GPU process (where the software compositor draws the frames), and the
// trace's changes per second. Arguments: window_ms (default 3000), rounds
// (default 4), plot width and height in px (default 810 x 400), the
// names of the pages to run, separated by "|" (default all), and the plots
// of pages to draw as those pages have them (IN_VIEW below).
"use strict";
const kit = require("./kit.js");
const { browserTicks } = require("./browser_cpu.js");
const { traceFrames } = require("./trace_frames.js");

const WINDOW_MS = Number(process.argv[2] || "3000");
const ROUNDS = Number(process.argv[3] || "4");
const WIDTH = Number(process.argv[4] || "810");
const HEIGHT = Number(process.argv[5] || "400");
const ONLY = process.argv[6] ? process.argv[6].split("|") : null;
// The plots of pages, as a JSON list of {"view": [w, h], "document": [w, h],
// "plots": [[x, y, w, h], ...]} in each document's px: for each a page
// "PLOTS_IN_VIEW N" (from 1) draws one moving trace per plot where that
// page has it, run beside the pages named.
const IN_VIEW = process.argv[7] ? JSON.parse(process.argv[7]) : [];
const PLOTS_IN_VIEW = "noisy svg line+band over grid, one svg per plot of the page";
const COLUMNS = 163;
const RATE = 30;

// The static picture under the trace: frame, grid and labels as a plot has
// them.
function gridMarkup(w, h) {
  let s = `<rect x="0.5" y="0.5" width="${w - 1}" height="${h - 1}" fill="none" stroke="#444"/>`;
  for (let i = 1; i < 10; i++) {
    const x = Math.round(i * w / 10) + 0.5;
    s += `<line x1="${x}" y1="0" x2="${x}" y2="${h}" stroke="#ddd"/>`;
    s += `<text x="${x}" y="${h - 4}" font-size="11" text-anchor="middle">${i - 10} s</text>`;
  }
  for (let i = 1; i < 8; i++) {
    const y = Math.round(i * h / 8) + 0.5;
    s += `<line x1="0" y1="${y}" x2="${w}" y2="${y}" stroke="#ddd"/>`;
    s += `<text x="4" y="${y - 2}" font-size="11">${(1 - i / 8).toFixed(3)} mV</text>`;
  }
  return s;
}

// A noisy signal as the plotter shows one, `n` columns `dx` px apart in a
// plot `h` px high: the line jumps by up to `jump` px from column to column
// and the band of each column's least and greatest sample fills most of the
// plot's height. The line's and the band's points, "x,y" each.
const noisyTrace = `(n, dx, h, jump) => {
  const line = [], band = [];
  for (let i = 0; i < n; i++) {
    const x = (i * dx).toFixed(1);
    line.push(x + "," + (h * 0.65 + (Math.random() - 0.5) * jump).toFixed(1));
    band.push(x + "," + (h * 0.3 + Math.random() * h * 0.2).toFixed(1));
  }
  for (let i = n - 1; i >= 0; i--) band.push((i * dx).toFixed(1) + "," + (h * 0.94 + Math.random() * h * 0.05).toFixed(1));
  return [line, band];
}`;

// The end of a page's script: the first step drawn, and window.animate(on)
// that starts and stops the steps RATE times a second.
const runByTimer = `step();
  window.animate = (on) => {
    clearInterval(timer);
    if (on) timer = setInterval(step, ${Math.round(1000 / RATE)});
  };`;

// The page's script: a random walk of COLUMNS columns shifted by one and
// drawn RATE times a second from a timer while window.animate(true) holds;
// `draw(line, band, ys)` is the variant's, null for a page without any
// timer. Counts the changes in window.changes.
function animation(draw, noisy) {
  return `
  const n = ${COLUMNS}, w = ${WIDTH}, h = ${HEIGHT}, noisy = ${noisy ? "true" : "false"};
  const ys = []; let y = h / 2;
  for (let i = 0; i < n; i++) { y += (Math.random() - 0.5) * 8; ys.push(y); }
  window.changes = 0;
  const noisyTrace = ${noisyTrace};
  const draw = ${draw};
  let timer = 0;
  const step = () => {
    ys.shift(); y = Math.min(h - 10, Math.max(10, y + (Math.random() - 0.5) * 8)); ys.push(y);
    let line = [], band = [];
    if (noisy) {
      [line, band] = noisyTrace(n, 5, h, 60);
    } else {
      for (let i = 0; i < n; i++) {
        const x = (i * 5).toFixed(1);
        line.push(x + "," + ys[i].toFixed(1));
        band.push(x + "," + (ys[i] - 3).toFixed(1));
      }
      for (let i = n - 1; i >= 0; i--) band.push((i * 5).toFixed(1) + "," + (ys[i] + 3).toFixed(1));
    }
    draw(line, band, ys);
    window.changes++;
  };
  ${runByTimer}`;
}

const svgPaths = `(line, band) => {
  document.getElementById("band").setAttribute("d", "M" + band.join("L") + "Z");
  document.getElementById("line").setAttribute("d", "M" + line.join("L"));
}`;
const lineOnly = `(line) => { document.getElementById("line").setAttribute("d", "M" + line.join("L")); }`;
const canvasDraw = `(line, band) => {
  const c = document.getElementById("trace"), g = c.getContext("2d");
  const trace = (points) => {
    g.beginPath();
    for (const p of points) { const [x, y] = p.split(","); g.lineTo(Number(x), Number(y)); }
  };
  g.clearRect(0, 0, c.width, c.height);
  g.fillStyle = "rgba(31,119,180,0.3)";
  trace(band);
  g.fill();
  g.strokeStyle = "#1f77b4"; g.lineWidth = 1.5;
  trace(line);
  g.stroke();
}`;

// Draws the band (and the line, `lines`) as `k` pieces side by side, each
// over its share of the columns; neighbours share their edge column.
function piecesDraw(k, lines) {
  return `(line, band) => {
    const g = document.getElementById("pieces"), n = line.length, per = Math.ceil((n - 1) / ${k});
    const upper = band.slice(0, n), lower = band.slice(n).reverse();
    let s = "";
    for (let a = 0; a < n - 1; a += per) {
      const b = Math.min(n - 1, a + per);
      s += '<path fill="#1f77b4" fill-opacity="0.8" fill-rule="evenodd" stroke="none" d="M' +
        lower.slice(a, b + 1).join("L") + "L" + upper.slice(a, b + 1).reverse().join("L") + 'Z"/>';
      if (${lines}) s += '<path fill="none" style="stroke: #1f77b4; stroke-opacity: 0.8; stroke-width: 1pt;" d="M' + line.slice(a, b + 1).join("L") + '"/>';
    }
    if (!${lines}) s += '<path fill="none" style="stroke: #1f77b4; stroke-opacity: 0.8; stroke-width: 1pt;" d="M' + line.join("L") + '"/>';
    g.innerHTML = s;
  }`;
}

// The floor page's plot, once for every plot of IN_VIEW, at its place in a
// document of its size: each an svg of its grid, band and line, the trace
// of 163 columns across its width and as noisy as the one plot's, all
// moving together 30 times a second.
function plotsInView(layout) {
  let body = `<div style="position:relative; width:${layout.document[0]}px; height:${layout.document[1]}px;">`;
  layout.plots.forEach(([x, y, w, h], i) => {
    body += `<svg width="${w}" height="${h}" style="position:absolute; left:${x}px; top:${y}px;">${gridMarkup(w, h)}` +
      `<path id="band${i}" fill="#1f77b4" fill-opacity="0.8" fill-rule="evenodd" stroke="none"/>` +
      `<path id="line${i}" fill="none" style="stroke: #1f77b4; stroke-opacity: 0.8; stroke-width: 1pt;"/></svg>`;
  });
  body += "</div>";
  const sizes = JSON.stringify(layout.plots.map((p) => [p[2], p[3]]));
  const script = `
  const sizes = ${sizes}, n = ${COLUMNS};
  const noisyTrace = ${noisyTrace};
  window.changes = 0;
  let timer = 0;
  const step = () => {
    sizes.forEach(([w, h], p) => {
      const [line, band] = noisyTrace(n, w / ${WIDTH} * 5, h, 60 * h / ${HEIGHT});
      document.getElementById("band" + p).setAttribute("d", "M" + band.join("L") + "Z");
      document.getElementById("line" + p).setAttribute("d", "M" + line.join("L"));
    });
    window.changes++;
  };
  ${runByTimer}`;
  return { body, script, view: layout.view };
}

const W = WIDTH;
const H = HEIGHT;
const shapes = `<path id="band" fill="#1f77b4" fill-opacity="0.3" stroke="none"/>` +
  `<path id="line" fill="none" stroke="#1f77b4" stroke-width="1.5"/>`;
const noisyShapes = `<path id="band" fill="#1f77b4" fill-opacity="0.8" fill-rule="evenodd" stroke="none"/>` +
  `<path id="line" fill="none" style="stroke: #1f77b4; stroke-opacity: 0.8; stroke-width: 1pt;"/>`;
const box = `position:absolute; left:60px; top:40px; width:${W}px; height:${H}px;`;
// A page's other content, as a session page has it beside its plot: rows of
// labelled fields, 2000 elements, below the plot so that the document is
// taller than the window; `style` is the container's.
function restOfPage(style) {
  let rows = "";
  for (let i = 0; i < 400; i++) {
    rows += `<div class="row"><span>Signal ${i}</span><input value="${i * 0.125}"/><button>Set</button>` +
      `<select><option>auto</option></select></div>`;
  }
  return `<div style="position:absolute; left:0; top:${H + 60}px; ${style}">${rows}</div>`;
}
const heavy = (rest, plot) => ({
  body: `<svg width="${W}" height="${H}" style="${box} ${plot}">${gridMarkup(W, H)}${shapes}</svg>` + restOfPage(rest),
  draw: svgPaths });

const PAGES = {
  // Nothing moves and no timer runs: what an idle page costs.
  "idle, static grid": { body: `<svg width="${W}" height="${H}" style="${box}">${gridMarkup(W, H)}</svg>`, draw: null },
  // The timer runs and builds the strings, nothing in the page changes.
  "timer only": { body: `<svg width="${W}" height="${H}" style="${box}">${gridMarkup(W, H)}${shapes}</svg>`,
                  draw: "() => {}" },
  // The smallest change a frame can carry: a 4 x 4 px square's colour.
  "4 px square": { body: `<div id="dot" style="position:absolute; left:10px; top:10px; width:4px; height:4px;"></div>`,
                   draw: `() => { document.getElementById("dot").style.background = "#" + ((window.changes * 4099) & 0xffffff).toString(16).padStart(6, "0"); }` },
  "svg line alone": { body: `<svg width="${W}" height="${H}" style="${box}"><path id="line" fill="none" stroke="#1f77b4" stroke-width="1.5"/></svg>`,
                      draw: lineOnly },
  "svg line+band": { body: `<svg width="${W}" height="${H}" style="${box}">${shapes}</svg>`, draw: svgPaths },
  "svg line+band over grid, one svg": { body: `<svg width="${W}" height="${H}" style="${box}">${gridMarkup(W, H)}${shapes}</svg>`,
                                        draw: svgPaths },
  "own svg over grid svg": {
    body: `<svg width="${W}" height="${H}" style="${box}">${gridMarkup(W, H)}</svg>` +
      `<svg width="${W}" height="${H}" style="${box}">${shapes}</svg>`, draw: svgPaths },
  "own svg over grid svg, will-change": {
    body: `<svg width="${W}" height="${H}" style="${box}">${gridMarkup(W, H)}</svg>` +
      `<svg width="${W}" height="${H}" style="${box} will-change: transform;">${shapes}</svg>`, draw: svgPaths },
  "own svg over grid svg, contain strict": {
    body: `<svg width="${W}" height="${H}" style="${box}">${gridMarkup(W, H)}</svg>` +
      `<svg width="${W}" height="${H}" style="${box} contain: strict;">${shapes}</svg>`, draw: svgPaths },
  "own svg over grid svg, both": {
    body: `<svg width="${W}" height="${H}" style="${box}">${gridMarkup(W, H)}</svg>` +
      `<svg width="${W}" height="${H}" style="${box} will-change: transform; contain: strict;">${shapes}</svg>`,
    draw: svgPaths },
  // The same trace on a page with much else: what the rest of a page adds
  // to a frame, and whether a layer of its own for either part takes it off.
  "one svg, 2000 elements beside": heavy("", ""),
  "one svg, 2000 elements beside, theirs contain strict": heavy(`contain: strict; width: 1280px; height: 8000px;`, ""),
  "one svg, 2000 elements beside, theirs will-change": heavy("will-change: transform;", ""),
  "one svg, 2000 elements beside, plot will-change": heavy("", "will-change: transform;"),
  "one svg, 2000 elements beside, plot contain strict": heavy("", "contain: strict;"),
  // The band and line of a noisy signal, in the plotter's colours.
  "noisy svg line+band over grid, one svg": {
    body: `<svg width="${W}" height="${H}" style="${box}">${gridMarkup(W, H)}${noisyShapes}</svg>`, draw: svgPaths, noisy: true },
  "noisy own svg over grid svg, will-change": {
    body: `<svg width="${W}" height="${H}" style="${box}">${gridMarkup(W, H)}</svg>` +
      `<svg width="${W}" height="${H}" style="${box} will-change: transform;">${noisyShapes}</svg>`, draw: svgPaths,
    noisy: true },
  // The same noisy trace cut into pieces along x (each piece its band and
  // its line), so that a tile of the trace's layer replays only the pieces
  // over it; and drawn without anti-aliasing or with bevelled joins.
  "noisy svg, band and line in 8 pieces": {
    body: `<svg width="${W}" height="${H}" style="${box}">${gridMarkup(W, H)}<g id="pieces"></g></svg>`,
    draw: piecesDraw(8, true), noisy: true },
  "noisy svg, band in 8 pieces": {
    body: `<svg width="${W}" height="${H}" style="${box}">${gridMarkup(W, H)}<g id="pieces"></g></svg>`,
    draw: piecesDraw(8, false), noisy: true },
  "noisy svg, crisp edges": {
    body: `<svg width="${W}" height="${H}" style="${box} shape-rendering: crispEdges;">${gridMarkup(W, H)}${noisyShapes}</svg>`,
    draw: svgPaths, noisy: true },
  "noisy svg, band crisp edges": {
    body: `<style>#band { shape-rendering: crispEdges; }</style><svg width="${W}" height="${H}" style="${box}">${gridMarkup(W, H)}${noisyShapes}</svg>`,
    draw: svgPaths, noisy: true },
  "noisy svg, bevel joins": {
    body: `<style>#line { stroke-linejoin: bevel; }</style><svg width="${W}" height="${H}" style="${box}">${gridMarkup(W, H)}${noisyShapes}</svg>`,
    draw: svgPaths, noisy: true },
  // The first update's shapes set again and again: what a set of the
  // value an attribute already holds costs.
  "noisy svg, the same shapes set again": {
    body: `<svg width="${W}" height="${H}" style="${box}">${gridMarkup(W, H)}${noisyShapes}</svg>`,
    draw: `(line, band) => {
      if (!window.first) window.first = ["M" + band.join("L") + "Z", "M" + line.join("L")];
      document.getElementById("band").setAttribute("d", window.first[0]);
      document.getElementById("line").setAttribute("d", window.first[1]);
    }`, noisy: true },
  "noisy svg, line alone": {
    body: `<svg width="${W}" height="${H}" style="${box}">${gridMarkup(W, H)}${noisyShapes}</svg>`,
    draw: `(line) => { document.getElementById("line").setAttribute("d", "M" + line.join("L")); }`, noisy: true },
  "noisy svg, band alone": {
    body: `<svg width="${W}" height="${H}" style="${box}">${gridMarkup(W, H)}${noisyShapes}</svg>`,
    draw: `(line, band) => { document.getElementById("band").setAttribute("d", "M" + band.join("L") + "Z"); }`, noisy: true },
  "noisy canvas over grid svg": {
    body: `<svg width="${W}" height="${H}" style="${box}">${gridMarkup(W, H)}</svg>` +
      `<canvas id="trace" width="${W}" height="${H}" style="${box}"></canvas>`, draw: canvasDraw, noisy: true },
  "canvas over grid svg": {
    body: `<svg width="${W}" height="${H}" style="${box}">${gridMarkup(W, H)}</svg>` +
      `<canvas id="trace" width="${W}" height="${H}" style="${box}"></canvas>`, draw: canvasDraw },
  "canvas over grid svg, will-change": {
    body: `<svg width="${W}" height="${H}" style="${box}">${gridMarkup(W, H)}</svg>` +
      `<canvas id="trace" width="${W}" height="${H}" style="${box} will-change: transform;"></canvas>`, draw: canvasDraw },
};

// One window of `page`, opened beforehand and idle since: brought to the
// front (only the front page of a headless browser draws frames; the
// others would run their timers and cost nothing), animated, settled for
// half a second, measured, stopped.
async function windowOf(page) {
  await page.bringToFront();
  await page.evaluate(() => window.animate && window.animate(true));
  await page.waitForTimeout(500);
  const before = browserTicks();
  const changes = await page.evaluate(async (ms) => {
    const c = window.changes;
    const at = performance.now();
    await new Promise((resolve) => setTimeout(resolve, ms));
    return { changes: window.changes - c, ms: performance.now() - at, visible: document.visibilityState };
  }, WINDOW_MS);
  const after = browserTicks();
  await page.evaluate(() => window.animate && window.animate(false));
  const delta = (a, b) => {
    const out = {};
    for (const k of Object.keys(a)) out[k] = a[k] - (b[k] || 0);
    return out;
  };
  // Threads as "kind name".
  const threads = (cpu) => {
    const out = {};
    for (const [kind, names] of Object.entries(cpu.threads)) {
      for (const [name, ticks] of Object.entries(names)) out[kind + " " + name] = ticks;
    }
    return out;
  };
  return { ms: changes.ms, changes: changes.changes, visible: changes.visible, kinds: delta(after.ticks, before.ticks),
           threads: delta(threads(after), threads(before)) };
}

// Every page opened once: a new renderer costs half a core for its first
// two seconds, which would fall into the window.
async function openPage(context, spec) {
  const page = await context.newPage();
  if (spec.view) await page.setViewportSize({ width: spec.view[0], height: spec.view[1] });
  const script = spec.script || (spec.draw ? animation(spec.draw, spec.noisy) : "window.changes = 0;");
  await page.setContent(`<!DOCTYPE html><html><head><style>body { margin: 0; font-family: sans-serif; }</style>` +
    `</head><body>${spec.body}<script>${script}</script></body></html>`);
  return page;
}

async function floor(browser) {
  const context = await kit.loopbackContext(browser);
  await context.route("**/*", (route) => route.abort());
  const names = Object.keys(PAGES).filter((n) => !ONLY || ONLY.indexOf(n) >= 0);
  IN_VIEW.forEach((layout, i) => {
    PAGES[PLOTS_IN_VIEW + " " + (i + 1)] = plotsInView(layout);
    names.push(PLOTS_IN_VIEW + " " + (i + 1));
  });
  const pages = {};
  for (const name of names) pages[name] = await openPage(context, PAGES[name]);
  await new Promise((resolve) => setTimeout(resolve, 5000));
  const sum = {};
  for (let round = 0; round < ROUNDS; round++) {
    for (const name of names) {
      const w = await windowOf(pages[name]);
      const s = sum[name] || { ms: 0, changes: 0, kinds: {}, threads: {} };
      s.ms += w.ms;
      s.changes += w.changes;
      if (w.visible !== "visible") s.hidden = (s.hidden || 0) + 1;
      for (const k of Object.keys(w.kinds)) s.kinds[k] = (s.kinds[k] || 0) + w.kinds[k];
      for (const k of Object.keys(w.threads)) s.threads[k] = (s.threads[k] || 0) + w.threads[k];
      sum[name] = s;
    }
  }
  const traces = {};
  for (const name of (process.env.VQ_BENCH_TRACE || "").split("|").filter((n) => pages[n])) {
    const page = pages[name];
    await page.bringToFront();
    await page.evaluate(() => window.animate && window.animate(true));
    await page.waitForTimeout(500);
    const cdp = await context.newCDPSession(page);
    traces[name] = await traceFrames(cdp, WINDOW_MS);
    await cdp.detach();
    await page.evaluate(() => window.animate && window.animate(false));
  }
  await context.close();
  // Ticks are 1/100 s: percent of a core is ticks / seconds.
  const pct = (ticks, ms) => Number((ticks / (ms / 1000)).toFixed(1));
  return { windowMs: WINDOW_MS, rounds: ROUNDS, width: WIDTH, height: HEIGHT, traces, pages: names.map((name) => {
    const s = sum[name];
    const threads = {};
    for (const [k, v] of Object.entries(s.threads).sort((a, b) => b[1] - a[1])) if (v > 0) threads[k] = pct(v, s.ms);
    return { name, hiddenWindows: s.hidden || 0, changesPerSecond: Number((s.changes / s.ms * 1000).toFixed(1)),
             rendererPercent: pct(s.kinds.renderer || 0, s.ms), gpuPercent: pct(s.kinds["gpu-process"] || 0, s.ms),
             browserPercent: pct(s.kinds.browser || 0, s.ms), threads };
  }) };
}

kit.run(floor);
