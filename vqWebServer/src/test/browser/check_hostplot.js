// The plot check's driver: opens the real session's page with the host
// figure in Chromium and acts as a person would: reads the axes, turns the
// wheel, drags the plot area, draws a zoom rectangle, clicks the axis's
// overview strip and drags its box, double clicks, drags a cursor, then the
// second cursor close beside it and the first one again, a horizontal
// cursor, drags the level marker, and saves the figure. Prints what it saw as
// one JSON line. Arguments: the web server's base URL, the evidence folder
// (the screenshots after the strip's click and of the close cursors go
// there; a screenshot, the console and the plot's markup stay there on
// failure).
"use strict";
const fs = require("fs");
const path = require('path');
const kit = require("./kit.js");
const { settle, scaled, axes, centreOf, drag, keepEvidence, replyFailures } = require("./plotview.js");

const [base, evidence] = process.argv.slice(2);
const PLOT = "hfp0";

async function check(page, context) {
  const results = {};
  try {
    await page.goto(base + "/");
    await page.waitForFunction((plot) => document.getElementById(plot + "panaxis") !== null &&
                                         document.getElementById(plot + "m0ly") !== null, PLOT, { timeout: 30000 });
    await settle(page);
    let view = await axes(page, PLOT, "Frequency", "Hz");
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
    results.wheel = (await axes(page, PLOT, "Frequency", "Hz")).x;

    await drag(page, [middle[0], middle[1] + 30], 80, 0, false);
    results.pan = Object.assign((await axes(page, PLOT, "Frequency", "Hz")).x, { dx: 80 });

    await drag(page, [a.left + 100, middle[1] + 30], 200, 0, true);
    results.rect = Object.assign((await axes(page, PLOT, "Frequency", "Hz")).x, { dx: 200 });

    // A click on the overview strip above the plot moves the zoomed window
    // there: the strip's mark of the window's alignment point comes under
    // the pointer, and the window keeps its width.
    const strip = await page.evaluate((plot) => {
      const r = document.querySelector("#" + plot + "ha0gpanxg rect.eventrect").getBoundingClientRect();
      return { left: r.left, top: r.top, width: r.width, height: r.height };
    }, PLOT);
    // Beside the drag box, which the zoom rectangle left at about a quarter.
    const pressed = [Math.round(strip.left + 0.7 * strip.width), Math.round(strip.top + strip.height / 2)];
    await page.mouse.click(...pressed);
    const markAt = () => page.evaluate((plot) => {
      const mark = document.querySelector("#" + plot + "ha0gpanx polyline.basemarker");
      if (!mark) return null;
      const r = mark.getBoundingClientRect();
      return r.left + r.width / 2;
    }, PLOT);
    await page.waitForFunction(([plot, x]) => {
      const mark = document.querySelector("#" + plot + "ha0gpanx polyline.basemarker");
      if (!mark) return false;
      const r = mark.getBoundingClientRect();
      return Math.abs(r.left + r.width / 2 - x) < 2;
    }, [PLOT, pressed[0]], { timeout: 20000 }).catch(() => {});
    await settle(page);
    results.strip = Object.assign((await axes(page, PLOT, "Frequency", "Hz")).x,
                                  { pressed: pressed[0], mark: await markAt() });
    await page.screenshot({path: path.join(evidence, 'hostplot-strip.png')});

    // The strip's drag box, dragged a tenth of the strip to the left, takes
    // the window a tenth of the full range back.
    const box = await page.evaluate((plot) => {
      const r = document.querySelector("#" + plot + "ha0gpanx rect.dragbox").getBoundingClientRect();
      return [r.left + r.width / 2, r.top + r.height / 2];
    }, PLOT);
    const boxDx = -Math.round(strip.width / 10);
    await drag(page, box, boxDx, 0, false);
    results.box = Object.assign((await axes(page, PLOT, "Frequency", "Hz")).x, { dx: boxDx, stripWidth: strip.width });

    await page.mouse.dblclick(middle[0], middle[1] + 30);
    await settle(page);
    results.restored = (await axes(page, PLOT, "Frequency", "Hz")).x;

    // A vertical cursor, dragged 60 pixels right by its handle, shows the
    // value 60 pixels on from the one it showed (the handle need not sit
    // on the line; the one on top takes the drag).
    view = await axes(page, PLOT, "Frequency", "Hz");
    const handle = await centreOf(page, PLOT + "c0xv");
    const taken = await page.evaluate(([x, y]) => document.elementFromPoint(x, y).id, handle);
    const cursorValue = async (id = taken) => {
      const text = await page.evaluate((cursor) => document.getElementById(cursor + 't0').textContent, id);
      const found = /:\s*([\u2212-]?\d+(\.\d+)?)\s*(\S*)/.exec(text.replace(/\u2009/g, " "));
      if (!found) throw new Error("cursor label '" + text + "'");
      return { label: text, value: scaled(found[1], found[3], "s") };
    };
    const before = await cursorValue();
    await drag(page, handle, 60, 0, false);
    const after = await cursorValue();
    results.cursor = { label: after.label, shown: after.value, expected: before.value + 60 * view.x.perPixel };

    // X2 dragged by its handle to 8 pixels beside X1: X1's handle, drawn
    // first and so beneath, still takes a drag at its centre, and its
    // read-out follows while X2's stays.
    const lineX = (cursor) => page.evaluate((id) => {
      const r = document.querySelector('#' + id + ' polyline.cursor-line').getBoundingClientRect();
      return r.left + r.width / 2;
    }, PLOT + cursor + 'xx');
    const second = await centreOf(page, PLOT + 'c1xv');
    await drag(page, second, (await lineX('c0')) + 8 - (await lineX('c1')), 0, false);
    await settle(page);
    await page.screenshot({path: path.join(evidence, 'hostplot-close-cursors.png')});
    const first = await centreOf(page, PLOT + 'c0xv');
    const x1 = await cursorValue(PLOT + 'c0xv');
    const x2 = await cursorValue(PLOT + 'c1xv');
    const apart = (await lineX('c1')) - (await lineX('c0'));
    await drag(page, first, 40, 0, false);
    results.close = {
      apart,
      x1: (await cursorValue(PLOT + 'c0xv')).value,
      x1Expected: x1.value + 40 * view.x.perPixel,
      x2: (await cursorValue(PLOT + 'c1xv')).value,
      x2Before: x2.value,
    };

    // A horizontal cursor, dragged 40 pixels up by its handle, shows the
    // value 40 pixels above the one it showed.
    const yCursorValue = async () => {
      const text = await page.evaluate((id) => document.getElementById(id).textContent, PLOT + "c0yht0");
      const found = /:\s*([\u2212-]?\d+(\.\d+)?)\s*(\S*)/.exec(text.replace(/\u2009/g, " "));
      if (!found) throw new Error("cursor label '" + text + "'");
      return { label: text, value: scaled(found[1], found[3], "Hz") };
    };
    const yBefore = await yCursorValue();
    await drag(page, await centreOf(page, PLOT + "c0yh"), 0, -40, false);
    const yAfter = await yCursorValue();
    results.yCursor = { label: yAfter.label, shown: yAfter.value, before: yBefore.value, dy: -40, height: a.height };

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
    results.failures = await replyFailures(page);
    return results;
  } catch (e) {
    await keepEvidence(page, PLOT, evidence, "hostplot");
    const sent = await page.evaluate(() => window.vqCheck ? window.vqCheck.sent : []).catch(() => []);
    throw new Error(e.message + "\nseen so far: " + JSON.stringify(results) + "\nlast commands: " + sent.join(" "));
  }
}

kit.run((browser) => kit.inContext(browser, evidence, "hostplot", check));
