// The plot check's driver: opens the real session's page with the host
// figure in Chromium and acts as a person would: reads the axes, turns the
// wheel, drags the plot area, draws a zoom rectangle, double clicks, drags a
// cursor and the level marker, and saves the figure. Prints what it saw as
// one JSON line. Arguments: the web server's base URL, the evidence folder
// (a screenshot, the console and the plot's markup stay there on failure).
"use strict";
const fs = require("fs");
const path = require("path");
const kit = require("./kit.js");

const [base, evidence] = process.argv.slice(2);
const PLOT = "hfp0";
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

// The plot area and the numbers along each axis, as a person reads them.
async function axes(page) {
  const seen = await page.evaluate((plot) => {
    const area = document.getElementById(plot + "panaxis").getBoundingClientRect();
    const texts = [];
    document.querySelectorAll("#" + plot + " svg text").forEach((t) => {
      const r = t.getBoundingClientRect();
      if (r.width === 0) return;
      texts.push({ text: t.textContent, x: r.left + r.width / 2, y: r.top + r.height / 2 });
    });
    return { area: { left: area.left, top: area.top, width: area.width, height: area.height }, texts };
  }, PLOT);
  const a = seen.area;
  const numeric = (t) => /^[\u2212-]?\d+(\.\d+)?$/.test(t.text.trim());
  const xLabels = seen.texts.filter((t) => numeric(t) && t.y > a.top + a.height && t.y < a.top + a.height + 25 &&
                                           t.x >= a.left && t.x <= a.left + a.width);
  const yLabels = seen.texts.filter((t) => numeric(t) && t.x < a.left && t.x > a.left - 90 &&
                                           t.y >= a.top && t.y <= a.top + a.height);
  const title = (word) => {
    const found = seen.texts.find((t) => t.text.indexOf(word) === 0);
    if (!found) throw new Error("no axis title " + word + " in " + JSON.stringify(seen.texts.map((t) => t.text)));
    return found.text;
  };
  const unitOf = (text) => (/\(([^)]*)\)/.exec(text) || ["", ""])[1];
  const xTitle = title("Time");
  const yTitle = title("Frequency");
  const xs = xLabels.map((t) => ({ v: scaled(t.text, unitOf(xTitle), "s"), at: t.x })).sort((p, q) => p.at - q.at);
  if (xs.length < 2) throw new Error("fewer than two time labels: " + JSON.stringify(seen.texts));
  const first = xs[0];
  const last = xs[xs.length - 1];
  const perPixel = (last.v - first.v) / (last.at - first.at);
  return {
    area: a,
    xTitle,
    yTitle,
    yValues: yLabels.map((t) => scaled(t.text, unitOf(yTitle), "Hz")),
    x: { perPixel, left: first.v - (first.at - a.left) * perPixel, width: a.width },
  };
}

async function centreOf(page, id) {
  return page.evaluate((element) => {
    const r = document.getElementById(element).getBoundingClientRect();
    return [r.left + r.width / 2, r.top + r.height / 2];
  }, id);
}

async function drag(page, from, dx, dy, shift) {
  if (shift) await page.keyboard.down("Shift");
  await page.mouse.move(from[0], from[1]);
  await page.mouse.down();
  for (let i = 1; i <= 4; ++i) await page.mouse.move(from[0] + (dx * i) / 4, from[1] + (dy * i) / 4);
  await page.mouse.up();
  if (shift) await page.keyboard.up("Shift");
  await settle(page);
}

async function check(page, context) {
  const results = {};
  try {
    await page.goto(base + "/");
    await page.waitForFunction((plot) => document.getElementById(plot + "panaxis") !== null &&
                                         document.getElementById(plot + "m0ly") !== null, PLOT, { timeout: 30000 });
    await settle(page);
    let view = await axes(page);
    results.xTitle = view.xTitle;
    results.yTitle = view.yTitle;
    results.yValues = view.yValues;
    results.home = view.x;
    const a = view.area;
    const middle = [a.left + a.width / 2, a.top + a.height / 2];

    // The marker stands at the device's frequency, half way up.
    await page.waitForFunction(([plot, y]) => {
      const r = document.getElementById(plot + "m0ly").getBoundingClientRect();
      return Math.abs(r.top + r.height / 2 - y) < 3;
    }, [PLOT, middle[1]], { timeout: 20000 });

    // Off the marker, which lies across the middle.
    await page.mouse.move(middle[0], middle[1] + 30);
    for (let i = 0; i < 5; ++i) await page.mouse.wheel(0, -100);
    await settle(page);
    results.wheel = (await axes(page)).x;

    await drag(page, [middle[0], middle[1] + 30], 80, 0, false);
    results.pan = Object.assign((await axes(page)).x, { dx: 80 });

    await drag(page, [a.left + 100, middle[1] + 30], 200, 0, true);
    results.rect = Object.assign((await axes(page)).x, { dx: 200 });

    await page.mouse.dblclick(middle[0], middle[1] + 30);
    await settle(page);
    results.restored = (await axes(page)).x;

    // A vertical cursor, dragged 60 pixels right, shows its value (both lie
    // at the left edge: the one on top takes the drag).
    view = await axes(page);
    const handle = await centreOf(page, PLOT + "c0xv");
    const taken = await page.evaluate(([x, y]) => document.elementFromPoint(x, y).id, handle);
    await drag(page, handle, 60, 0, false);
    const label = await page.evaluate((id) => document.getElementById(id + "t0").textContent, taken);
    const shown = /:\s*([\u2212-]?\d+(\.\d+)?)\s*(\S*)/.exec(label.replace(/\u2009/g, " "));
    if (!shown) throw new Error("cursor label '" + label + "'");
    results.cursor = { label, shown: scaled(shown[1], shown[3], "s"),
                       expected: view.x.left + (handle[0] + 60 - a.left) * view.x.perPixel };

    // The level marker, dragged 40 pixels up.
    const level = await centreOf(page, PLOT + "m0ly");
    await drag(page, level, 0, -40, false);
    results.marker = { dy: -40, height: a.height };

    // "save figure" downloads a document; Chromium draws it.
    const [download] = await Promise.all([
      page.waitForEvent("download", { timeout: 20000 }),
      page.click("#" + PLOT + " img.dragout[data-downloadurl*=\"savefigure\"]"),
    ]);
    const file = await download.path();
    const text = fs.readFileSync(file, "utf8");
    results.saved = await page.evaluate(async (svg) => {
      const doc = new DOMParser().parseFromString(svg, "image/svg+xml");
      if (doc.getElementsByTagName("parsererror").length) return { root: "parsererror" };
      const image = new Image();
      image.src = URL.createObjectURL(new Blob([svg], { type: "image/svg+xml" }));
      await image.decode();
      return { root: doc.documentElement.localName, width: image.naturalWidth, height: image.naturalHeight };
    }, text);
    results.saved.name = download.suggestedFilename();
    results.token = await page.evaluate(() => window.vqCheck.token);
    results.failures = await page.evaluate(() => window.vqCheck.failures);
    if (results.failures.length) throw new Error("reply failures: " + results.failures.join("; "));
    return results;
  } catch (e) {
    const markup = await page.evaluate((plot) => {
      const element = document.getElementById(plot);
      return element ? element.outerHTML : document.documentElement.outerHTML;
    }, PLOT).catch(() => "");
    fs.mkdirSync(evidence, { recursive: true });
    fs.writeFileSync(path.join(evidence, "hostplot-markup.xml"), markup);
    const sent = await page.evaluate(() => window.vqCheck ? window.vqCheck.sent : []).catch(() => []);
    throw new Error(e.message + "\nseen so far: " + JSON.stringify(results) + "\nlast commands: " + sent.join(" "));
  }
}

kit.run((browser) => kit.inContext(browser, evidence, "hostplot", check));
