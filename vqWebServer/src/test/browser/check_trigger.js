// The software-trigger check's driver: opens the real session's page in
// Chromium, loads the layout with the trigger tab and answers the test's
// requests, one line each on stdin, with one JSON line on stdout:
//   "waiting"      starts one recording with the tab's own settings and
//                  answers the status the tab shows while it waits (kept
//                  as <evidence>/trigger-waiting.png), then stops it and
//                  answers the status after
//   "setup"        an edge trigger on auxiliary input 0 of demodulator 0,
//                  rising, level 0.5 and hysteresis 0.05 typed into the
//                  tab's fields, a window of ±50 ms, the input's wave shown
//   "single"       starts one recording as the single switch does
//   "window"       waits for the recording's end and reads the drawn window
//                  and the level bar back from the page: the trace's screen
//                  points, where it crosses the bar and the plot area, and the
//                  title and tick label numbers of the time axis
//   "drag <dy>[,<level>]"
//                  presses the level bar's handle in the middle of the plot
//                  and drags it by dy pixels; with a level, that level is set
//                  through the module's path while the pointer is held. The
//                  bar's height before, while held and after the release,
//                  the values the vertical axis labels give it before and
//                  after, how far the axis moved, and the level field (the
//                  value it was sent and the text it shows)
//   "level <v>"    types a level; the bar's height and the value the
//                  vertical axis labels give it
//   "quit"
// Arguments: the web server's base URL, the evidence folder, the layout's
// settings name, the device's interface.
"use strict";
const fs = require("fs");
const path = require("path");
const kit = require("./kit.js");

const [base, evidence, layout, deviceInterface] = process.argv.slice(2);

// The plot area and a screen-to-value map of the vertical axis, read from
// its numeric tick labels.
async function plotAxes(page, plot) {
  const seen = await page.evaluate((id) => {
    const area = document.getElementById(id + "panaxis").getBoundingClientRect();
    const labels = [];
    document.querySelectorAll("#" + id + " svg text").forEach((t) => {
      const r = t.getBoundingClientRect();
      const text = t.textContent.trim().replace("\u2212", "-");
      if (r.width > 0 && /^-?\d+(\.\d+)?$/.test(text) && r.right <= area.left + 2 && r.left > area.left - 90) {
        labels.push({v: parseFloat(text), at: r.top + r.height / 2, h: r.height});
      }
    });
    return { area: { left: area.left, top: area.top, width: area.width, height: area.height }, labels };
  }, plot);
  // A label against an end of the axis stands inside the frame, off its
  // tick: the scale is read from the others.
  const END = 16;
  const labels = seen.labels
                     .filter(
                         (l) => l.at - l.h / 2 > seen.area.top + END &&
                             l.at + l.h / 2 < seen.area.top + seen.area.height - END)
                     .sort((p, q) => p.at - q.at);
  if (labels.length < 2) throw new Error("fewer than two value labels: " + JSON.stringify(seen));
  const first = labels[0];
  const last = labels[labels.length - 1];
  const perPixel = (last.v - first.v) / (last.at - first.at);
  return { area: seen.area, perPixel, value: (y) => first.v + (y - first.at) * perPixel };
}

// What a user reads under the plot: the horizontal axis's title and the
// numbers of its tick labels, left to right (the labels drawn beyond the
// plot's ends for panning are clipped away).
function timeAxis(page, plot) {
  return page.evaluate((id) => {
    const area = document.getElementById(id + "panaxis").getBoundingClientRect();
    const below = [];
    document.querySelectorAll("#" + id + " svg text").forEach((t) => {
      const r = t.getBoundingClientRect();
      const x = r.left + r.width / 2;
      if (r.width > 0 && r.top >= area.bottom - 2 && r.bottom <= area.bottom + 60 && x >= area.left - 2 &&
          x <= area.right + 2) {
        below.push({ text: t.textContent.trim().replace("\u2212", "-"), x });
      }
    });
    below.sort((p, q) => p.x - q.x);
    const title = below.find((t) => /[A-Za-z]/.test(t.text));
    return { title: title ? title.text : null,
             labels: below.filter((t) => /^-?\d+(\.\d+)?$/.test(t.text)).map((t) => parseFloat(t.text)) };
  }, plot);
}

// The screen height of the level bar's line; null while it is not drawn.
function barHeight(page, plot) {
  return page.evaluate((id) => {
    const line = document.querySelector("#" + id + "mgy line.hl-object");
    if (!line) return null;
    const r = line.getBoundingClientRect();
    return r.top + r.height / 2;
  }, plot);
}

// The trace's points on screen, ordered left to right.
function tracePoints(page, plot) {
  return page.evaluate((id) => {
    const wave = document.querySelector("#" + id + " path.wave, #" + id + " polyline.wave, #" + id + " polygon.wave");
    if (!wave) return [];
    const m = wave.getScreenCTM();
    const d = wave.localName === "path" ? wave.getAttribute("d") : wave.getAttribute("points");
    const re = wave.localName === "path" ? /[ML]\s*(-?[\d.]+)[ ,](-?[\d.]+)/g : /(-?[\d.]+),(-?[\d.]+)/g;
    const points = [];
    let hit;
    while ((hit = re.exec(d)) !== null) {
      const p = new DOMPoint(Number(hit[1]), Number(hit[2])).matrixTransform(m);
      points.push([p.x, p.y]);
    }
    return points.sort((a, b) => a[0] - b[0]);
  }, plot);
}

async function check(page) {
  await kit.startSession(page, base, layout, deviceInterface);
  const figure = await page.waitForFunction(() => {
    const f = document.querySelector(".vq-swtrigger .vq-figure");
    return f && f.id && document.getElementById(f.id + "p0") && f.id;
  }, null, { timeout: 60000 }).then((h) => h.jsonValue());
  const plot = figure + "p0";
  const module = "/module/" + figure + "/trigger";
  const set = (path, format, value) => page.evaluate((a) => vq.transport.set(a.path, a.format, a.value),
                                                     { path, format, value: String(value) });

  await kit.answerRequests(respond);
  return { figure };

  async function respond(word, argument) {
    if (word === "waiting") {
      const status = "#" + figure + "status";
      const shown = () => page.evaluate((s) => {
        const e = document.querySelector(s);
        return { text: e.textContent, visible: e.getClientRects().length > 0 };
      }, status);
      await set("/local/" + figure + "/single", "bool", 1);
      await page.waitForFunction((s) => document.querySelector(s).textContent !== "", status, { timeout: 60000 });
      const waiting = await shown();
      fs.mkdirSync(evidence, { recursive: true });
      await page.screenshot({ path: path.join(evidence, "trigger-waiting.png") });
      await set("/local/" + figure + "/single", "bool", 0);
      await page.waitForFunction((s) => document.querySelector(s).textContent === "", status, { timeout: 60000 });
      return { waiting, stopped: await shown() };
    }
    if (word === "setup") {
      await set(module + "/0/path", "string", "demods/0/sample");
      await set(module + "/0/source", "int", 6);
      await set(module + "/0/type", "int", 1);
      await set(module + "/0/edge", "int", 1);
      await set(module + "/0/count", "int", 1);
      await set(module + "/0/delay", "double", -0.05);
      await set(module + "/0/duration", "double", 0.1);
      await set(module + "/0/holdoff/time", "double", 0);
      await set("/local/" + figure + "/signalselect", "string", module + "/dev0/demods/0/sample.AuxIn1");
      await kit.type(page, "#" + figure + "hysteresis", "0.05");
      await kit.type(page, "#" + figure + "level", "0.5");
      await kit.settled(page);
      return { level: await kit.fieldValue(page, figure + "level"), bar: await barHeight(page, plot) };
    }
    if (word === "single") {
      await set("/local/" + figure + "/single", "bool", 1);
      await kit.settled(page);
      return { ok: true };
    }
    if (word === "window") {
      await page.waitForFunction((id) => String(document.getElementById(id + "progress").value) === "100" &&
                                   document.querySelector("#" + id + "p0 .wave"), figure, { timeout: 60000 });
      await kit.settled(page);
      const axes = await plotAxes(page, plot);
      const points = await tracePoints(page, plot);
      const bar = await barHeight(page, plot);
      // The first point above the bar (smaller screen y is higher).
      const edge = points.findIndex((p) => p[1] < bar);
      const time = await timeAxis(page, plot);
      return { points: points.length, bar, area: axes.area, barValue: axes.value(bar), edge, time,
               edgeX: edge >= 0 ? points[edge][0] : null, before: edge > 0 ? points[edge - 1] : null,
               lowAfter: edge >= 0 ? points.slice(edge).filter((p) => p[1] > bar).length : null,
               highBefore: edge > 0 ? points.slice(0, edge).filter((p) => p[1] < bar).length : null };
    }
    if (word === "drag") {
      const [dy, during] = argument.split(",");
      const start = await plotAxes(page, plot);
      const before = await barHeight(page, plot);
      const x = start.area.left + start.area.width / 2;
      await page.mouse.move(x, before);
      await page.mouse.down();
      for (let step = 1; step <= 5; ++step) await page.mouse.move(x, before + (Number(dy) * step) / 5);
      await kit.settled(page);
      const held = await barHeight(page, plot);
      if (during !== undefined) {
        await set(module + "/0/level", "double", during);
        await kit.settled(page);
      }
      await page.mouse.up();
      await kit.settled(page);
      await kit.settled(page);
      const end = await plotAxes(page, plot);
      const after = await barHeight(page, plot);
      return { before, held, after, barBefore: start.value(before), barAfter: end.value(after),
               axisMoved: end.value(before) - start.value(before), perPixel: Math.abs(end.perPixel),
               level: await kit.fieldValue(page, figure + "level"),
               levelText: await page.evaluate((id) => document.getElementById(id).value, figure + "level") };
    }
    if (word === "level") {
      await kit.type(page, "#" + figure + "level", argument);
      await kit.settled(page);
      const axes = await plotAxes(page, plot);
      const bar = await barHeight(page, plot);
      return { bar, barValue: axes.value(bar), perPixel: Math.abs(axes.perPixel) };
    }
    if (word === "history") {
      const rows = page.getByRole("grid", { name: "Recorded shots" }).getByRole("row");
      const answer = [];
      for (let k = 0; k < await rows.count(); ++k) {
        const row = rows.nth(k);
        answer.push({
          name: await row.getAttribute("aria-label"),
          picked: (await row.getAttribute("aria-selected")) === "true",
          shown: (await row.getByRole("switch", { name: "Shown" }).getAttribute("aria-checked")) === "true"
        });
      }
      return answer;
    }
    if (word === "pick" || word === "showhide") {
      const row = page.getByRole("grid", { name: "Recorded shots" }).getByRole("row").nth(Number(argument));
      if (word === "pick") {
        await row.getByRole("textbox", { name: "Name" }).click();
      } else {
        await row.getByRole("switch", { name: "Shown" }).click();
      }
      await kit.settled(page);
      return { ok: true };
    }
    if (word === "traces") {
      return { drawn: await page.evaluate((id) => document.querySelectorAll("#" + id + " .wave").length, plot) };
    }
    if (word === "type") {
      await page.getByRole("combobox", { name: "Type", exact: true }).selectOption({ label: argument });
      await kit.settled(page);
      return { ok: true };
    }
    if (word === "quit") return null;
    throw new Error("unknown request " + word);
  }
}

kit.run((browser) => kit.inContext(browser, evidence, "trigger", check));
