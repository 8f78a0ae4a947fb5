// What the plot checks read off the host figure's plot as a person would:
// the axes' numbers and titles, and the mouse moves they make. Shared by the
// check drivers.
"use strict";
const fs = require("fs");
const path = require("path");

const PREFIXES = { "": 1, "p": 1e-12, "n": 1e-9, "µ": 1e-6, "\u03bc": 1e-6, "m": 1e-3, "k": 1e3, "M": 1e6,
                   "G": 1e9 };

// Every polled reply applied: three more polls after the call.
async function settle(page) {
  const now = await page.evaluate(() => window.vqCheck.polls());
  await page.waitForFunction((n) => window.vqCheck.polls() >= n + 3, now, { timeout: 20000 });
}

// The value of a label text with its axis' prefixed unit ("1.5", "ms").
function scaled(text, prefixedUnit, unit) {
  const prefix = prefixedUnit.replace(/[\s\u2009]/g, "").replace(unit, "");
  if (!(prefix in PREFIXES)) throw new Error("unknown prefix in '" + prefixedUnit + "'");
  return parseFloat(text.replace("\u2212", "-")) * PREFIXES[prefix];
}

// The plot area and the numbers along each axis: the horizontal one in
// seconds under "Time", the vertical one in `yUnit` under the title that
// starts with `yWord`. x maps a page column to seconds (left + perPixel ×
// (column − area.left)); yLabels are the vertical values at their page rows.
async function axes(page, plot, yWord, yUnit) {
  const seen = await page.evaluate((id) => {
    const area = document.getElementById(id + "panaxis").getBoundingClientRect();
    const texts = [];
    document.querySelectorAll("#" + id + " svg text").forEach((t) => {
      const r = t.getBoundingClientRect();
      if (r.width === 0) return;
      texts.push({text: t.textContent, x: r.left + r.width / 2, y: r.top + r.height / 2, w: r.width, h: r.height});
    });
    // The major tick marks: short horizontal segments from the area's left
    // edge mark the vertical values.
    const ticks = [];
    document.querySelectorAll('#' + id + ' svg path.mticks').forEach((p) => {
      const m = p.getScreenCTM();
      const re = /M\s*(-?[\d.]+)[ ,](-?[\d.]+)\s*L\s*(-?[\d.]+)[ ,](-?[\d.]+)/g;
      const d = p.getAttribute('d') || '';
      for (let s = re.exec(d); s; s = re.exec(d)) {
        const [x1, y1, x2, y2] = [+s[1], +s[2], +s[3], +s[4]];
        ticks.push({
          x1: m.a * x1 + m.c * y1 + m.e,
          y1: m.b * x1 + m.d * y1 + m.f,
          x2: m.a * x2 + m.c * y2 + m.e,
          y2: m.b * x2 + m.d * y2 + m.f
        });
      }
    });
    return {area: {left: area.left, top: area.top, width: area.width, height: area.height}, texts, ticks};
  }, plot);
  const a = seen.area;
  const numeric = (t) => /^[\u2212-]?\d+(\.\d+)?$/.test(t.text.trim());
  // A label against an end of its axis stands inside the frame, off its
  // tick: the scale is read from the others.
  const END = 16;
  const xLabels = seen.texts.filter(
      (t) => numeric(t) && t.y > a.top + a.height && t.y < a.top + a.height + 25 && t.x - t.w / 2 > a.left + END &&
          t.x + t.w / 2 < a.left + a.width - END);
  const yLabels = seen.texts.filter(
      (t) => numeric(t) && t.x < a.left && t.x > a.left - 90 && t.y - t.h / 2 > a.top + END &&
          t.y + t.h / 2 < a.top + a.height - END);
  const title = (word) => {
    const found = seen.texts.find((t) => t.text.indexOf(word) === 0);
    if (!found) throw new Error("no axis title " + word + " in " + JSON.stringify(seen.texts.map((t) => t.text)));
    return found.text;
  };
  const unitOf = (text) => (/\(([^)]*)\)/.exec(text) || ["", ""])[1];
  const xTitle = title("Time");
  const yTitle = title(yWord);
  const xs = xLabels.map((t) => ({ v: scaled(t.text, unitOf(xTitle), "s"), at: t.x })).sort((p, q) => p.at - q.at);
  if (xs.length < 2) throw new Error("fewer than two time labels: " + JSON.stringify(seen.texts));
  const first = xs[0];
  const last = xs[xs.length - 1];
  const perPixel = (last.v - first.v) / (last.at - first.at);
  // A vertical label names the tick mark beside it; its text's box stands
  // where the font puts it, a part of a pixel off the tick.
  const yTicks =
      seen.ticks.filter((k) => k.y1 === k.y2 && Math.abs(Math.min(k.x1, k.x2) - a.left) <= 1).map((k) => k.y1);
  const tickOf = (t) => {
    const near =
        yTicks.filter((y) => Math.abs(y - t.y) < t.h / 2).sort((p, q) => Math.abs(p - t.y) - Math.abs(q - t.y));
    return near.length ? near[0] : null;
  };
  const ys = yLabels.map((t) => ({v: scaled(t.text, unitOf(yTitle), yUnit), at: t.y, tick: tickOf(t)}));
  return {
    area: a,
    xTitle,
    yTitle,
    yValues: ys.map((t) => t.v),
    yLabels: ys,
    x: { perPixel, left: first.v - (first.at - a.left) * perPixel, width: a.width },
  };
}

async function centreOf(page, id) {
  return page.evaluate((element) => {
    const r = document.getElementById(element).getBoundingClientRect();
    return [r.left + r.width / 2, r.top + r.height / 2];
  }, id);
}

// A drag in four steps (with Shift: the zoom rectangle), then the replies.
async function drag(page, from, dx, dy, shift) {
  if (shift) await page.keyboard.down("Shift");
  await page.mouse.move(from[0], from[1]);
  await page.mouse.down();
  for (let i = 1; i <= 4; ++i) await page.mouse.move(from[0] + (dx * i) / 4, from[1] + (dy * i) / 4);
  await page.mouse.up();
  if (shift) await page.keyboard.up("Shift");
  await settle(page);
}

// The plot's markup (the whole page when the plot is missing) and the
// check's reply failures kept as evidence: `name`-markup.xml.
async function keepEvidence(page, plot, evidence, name) {
  const markup = await page.evaluate((id) => {
    const element = document.getElementById(id);
    return element ? element.outerHTML : document.documentElement.outerHTML;
  }, plot).catch(() => "");
  fs.mkdirSync(evidence, { recursive: true });
  fs.writeFileSync(path.join(evidence, name + "-markup.xml"), markup);
}

// The polled replies' failures; an error when there are any.
async function replyFailures(page) {
  const failures = await page.evaluate(() => window.vqCheck.failures);
  if (failures.length) throw new Error("reply failures: " + failures.join("; "));
  return failures;
}

// The ids of the live views of a check's layout, the plotter, the scope and
// the sweeper (and the numerical view with `numerical`), once each of the
// three plots has its axes.
async function liveViews(page, numerical = false) {
  const views = await page.waitForFunction((withNumerical) => {
    const plotter = document.querySelector(".vq-plotter");
    const scope = document.querySelector(".vq-scope");
    const sweep = document.querySelector(".vq-sweep .vq-figure");
    const list = document.querySelector("ul.num-plotlist");
    if (!plotter || !scope || !sweep || (withNumerical && !list)) return null;
    const found = { plotter: plotter.id, scope: scope.id, sweep: sweep.id };
    if (withNumerical) found.numerical = list.id.replace(/ul$/, "");
    return found;
  }, numerical, { timeout: 60000 }).then((h) => h.jsonValue());
  await page.waitForFunction(
    (v) => ["plotter", "scope", "sweep"].every((view) => document.getElementById(v[view] + "p0panaxis")), views,
    { timeout: 60000 });
  return views;
}

// Run in the page (page.evaluate): counts the changes of each view of
// `views` (name to figure id) and answers the counts, which keep rising. A
// view's count rises once for each batch of changes the page made in it,
// which is once a reply that brought it something; a view's element is
// looked up anew each time, as a view may rebuild it after a return of its
// data server. Counters only: what watches a page for an hour must not grow
// itself.
function countViewChanges(views) {
  const count = {};
  for (const view of Object.keys(views)) count[view] = 0;
  const rootOf = (view) => document.getElementById(views[view] + (view === "numerical" ? "ul" : "p0"));
  new MutationObserver((records) => {
    for (const view of Object.keys(count)) {
      const root = rootOf(view);
      if (root && records.some((r) => root.contains(r.target))) count[view]++;
    }
  }).observe(document.body, { subtree: true, childList: true, attributes: true, characterData: true });
  // Over a WebSocket the scope's image comes as pixels put into a canvas.
  const put = CanvasRenderingContext2D.prototype.putImageData;
  CanvasRenderingContext2D.prototype.putImageData = function (...args) {
    put.apply(this, args);
    if (rootOf("scope") && rootOf("scope").contains(this.canvas)) count.scope++;
  };
  return count;
}

module.exports = { settle, scaled, axes, centreOf, drag, keepEvidence, replyFailures, liveViews, countViewChanges };
