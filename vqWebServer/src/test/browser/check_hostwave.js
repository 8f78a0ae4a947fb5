// The wave check's driver: opens the real session's page whose host figure
// draws a demodulator's X, waits until the wave is drawn and says so
// ({"event": "shown"}), then waits for one line on its input (JSON: the
// time in seconds to zoom in on). It reads the drawn wave with the axes,
// zooms in on that time by two rectangle drags and reads the wave again.
// Prints what it saw as one JSON line: every drawn vertex in page pixels,
// and the axes that map them to seconds and volts; screenshots of each view
// in the evidence folder. Arguments: the web
// server's base URL, the evidence folder.
"use strict";
const fs = require("fs");
const path = require("path");
const readline = require("readline");
const kit = require("./kit.js");
const { settle, axes, drag, keepEvidence, replyFailures } = require("./plotview.js");

const [base, evidence] = process.argv.slice(2);
const PLOT = "hfp0";
const WAVE = PLOT + "w1";
const lines = readline.createInterface({ input: process.stdin });
const nextLine = () => new Promise((resolve) => lines.once("line", resolve));

// The wave's vertices in page pixels: line points and envelope outlines.
async function vertices(page) {
  return page.evaluate((id) => {
    const toPage = (element, x, y) => {
      const m = element.getScreenCTM();
      return [m.a * x + m.c * y + m.e, m.b * x + m.d * y + m.f];
    };
    const found = { line: [], envelope: [] };
    document.querySelectorAll("#" + id + " path.wave").forEach((p) => {
      const re = /([ML])\s*(-?\d+)\s+(-?\d+)/g;
      const d = p.getAttribute("d") || "";
      for (let m = re.exec(d); m; m = re.exec(d)) found.line.push(toPage(p, +m[2], +m[3]));
    });
    document.querySelectorAll("#" + id + " polygon.wave").forEach((p) => {
      const numbers = (p.getAttribute("points") || "").split(",").map(Number);
      for (let i = 0; i + 1 < numbers.length; i += 2) found.envelope.push(toPage(p, numbers[i], numbers[i + 1]));
    });
    return found;
  }, WAVE);
}

// What the page shows, with a screenshot in the evidence folder (the test
// removes it when what it shows is right).
async function view(page, name) {
  fs.mkdirSync(evidence, { recursive: true });
  await page.screenshot({ path: path.join(evidence, "hostwave-" + name + ".png") });
  const seen = await axes(page, PLOT, "Amplitude", "V");
  return { area: seen.area, x: seen.x, yLabels: seen.yLabels, yTitle: seen.yTitle, drawn: await vertices(page) };
}

async function check(page) {
  const results = {};
  try {
    await page.goto(base + "/");
    await page.waitForFunction((id) => {
      const e = document.getElementById(id);
      return e !== null && e.querySelector("polygon.wave, path.wave") !== null;
    }, WAVE, { timeout: 30000 });
    process.stdout.write(JSON.stringify({ event: "shown" }) + "\n");
    const order = JSON.parse(await nextLine());
    await settle(page);
    await settle(page);
    results.full = await view(page, "full");

    // Two rectangles of 20 pixels round the time asked for, below the
    // trace and off the cursor line across the middle.
    let seen = results.full;
    results.zooms = [];
    for (let i = 0; i < 2; ++i) {
      const a = seen.area;
      const at = a.left + (order.zoomAt - seen.x.left) / seen.x.perPixel;
      // Apart from the last press: two presses close together are a double click.
      await page.waitForTimeout(700);
      await drag(page, [at - 10, a.top + 0.8 * a.height], 20, 0, true);
      await settle(page);
      seen = await view(page, "zoom" + i);
      results.zooms.push(seen.x);
    }
    results.zoomed = seen;
    results.failures = await replyFailures(page);
    return results;
  } catch (e) {
    await keepEvidence(page, PLOT, evidence, "hostwave");
    throw new Error(e.message + "\nseen so far: " + JSON.stringify(results).slice(0, 3000));
  } finally {
    lines.close();
  }
}

kit.run((browser) => kit.inContext(browser, evidence, "hostwave", check));
