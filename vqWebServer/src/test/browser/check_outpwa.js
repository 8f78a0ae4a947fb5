// The output waveform analyser check's driver: opens the real session's
// page in Chromium with the saved layout holding the output PWA tab, presses
// run, waits until the simulated wave is drawn against phase, chooses the
// harmonic display and reads which harmonics the drawn spectrum peaks at,
// through the horizontal axis' tick labels; prints what the page showed as
// one JSON line.
// Arguments: the web server's base URL, the evidence folder, the layout's
// settings name, the device's interface.
"use strict";
const kit = require("./kit.js");

const [base, evidence, layout, deviceInterface] = process.argv.slice(2);

// The wave's vertices in screen coordinates, or null before it is drawn. A
// spectrum is drawn as bars (relative moves, vertical and horizontal
// lines): there the middle of each bar's top edge stands for the bar.
function vertices(id) {
  const wave = document.querySelector("#" + id + " path.wave, #" + id + " polygon.wave");
  if (!wave) return null;
  const m = wave.getScreenCTM();
  const screen = (x, y) => {
    const p = new DOMPoint(x, y).matrixTransform(m);
    return [p.x, p.y];
  };
  const d = wave.localName === "path" ? wave.getAttribute("d") : wave.getAttribute("points");
  const points = [];
  const tops = [];
  if (wave.localName === "polygon") {
    const re = /(-?[\d.]+),(-?[\d.]+)/g;
    let hit;
    while ((hit = re.exec(d || "")) !== null) points.push(screen(Number(hit[1]), Number(hit[2])));
    return { d, points };
  }
  const tokens = (d || "").match(/[MmLlHhVv]|-?[\d.]+(e-?\d+)?/g) || [];
  let x = 0;
  let y = 0;
  let command = "M";
  for (let i = 0; i < tokens.length;) {
    if (/[MmLlHhVv]/.test(tokens[i])) command = tokens[i++];
    const take = () => Number(tokens[i++]);
    if (command === "M" || command === "L") {
      x = take();
      y = take();
    } else if (command === "m" || command === "l") {
      x += take();
      y += take();
    } else if (command === "h") {
      const dx = take();
      tops.push(screen(x + dx / 2, y));
      x += dx;
    } else if (command === "H") {
      const to = take();
      tops.push(screen((x + to) / 2, y));
      x = to;
    } else if (command === "v") {
      y += take();
    } else if (command === "V") {
      y = take();
    }
    if (command !== "h" && command !== "H") points.push(screen(x, y));
  }
  return { d, points: tops.length > 0 ? tops : points };
}

// The screen-to-value map of the horizontal axis from its numeric tick
// labels below the plot area.
async function horizontalAxis(page, plot) {
  const seen = await page.evaluate((id) => {
    const area = document.getElementById(id + "panaxis").getBoundingClientRect();
    const labels = [];
    document.querySelectorAll("#" + id + " svg text").forEach((t) => {
      const r = t.getBoundingClientRect();
      const text = t.textContent.trim();
      // A label against an end of the axis stands inside the frame, off its
      // tick: the scale is read from the others.
      const END = 16;
      if (r.width > 0 && /^\d+(\.\d+)?$/.test(text) && r.top >= area.bottom - 2 && r.top <= area.bottom + 40 &&
          r.left > area.left + END && r.right < area.right - END) {
        labels.push({ v: parseFloat(text), at: r.left + r.width / 2 });
      }
    });
    return labels.sort((p, q) => p.at - q.at);
  }, plot);
  if (seen.length < 2) throw new Error("fewer than two horizontal labels: " + JSON.stringify(seen));
  const first = seen[0];
  const last = seen[seen.length - 1];
  const perPixel = (last.v - first.v) / (last.at - first.at);
  return { labels: seen, value: (x) => first.v + (x - first.at) * perPixel };
}

async function check(page) {
  await kit.startSession(page, base, layout, deviceInterface);
  const tab = await page.waitForFunction(() => {
    const f = document.querySelector(".vq-outpwa .vq-figure");
    return f && f.id;
  }, null, { timeout: 60000 }).then((h) => h.jsonValue());
  const plot = tab + "p0";
  await kit.settled(page);
  await page.click("#" + tab + "run");
  await kit.settled(page);

  // The wave against phase, as many points as the wave has bins or its
  // envelope.
  const phasePoints = await page.waitForFunction((id) => {
    const wave = document.querySelector("#" + id + " path.wave, #" + id + " polygon.wave");
    if (!wave) return false;
    const d = wave.getAttribute("d") || wave.getAttribute("points") || "";
    const count = (d.match(/-?[\d.]+[ ,]-?[\d.]+/g) || []).length;
    return count > 8 ? count : false;
  }, plot, { timeout: 60000 }).then((h) => h.jsonValue());
  const frequency = await page.waitForFunction((id) => {
    const shown = document.getElementById(id + "wavefrequency");
    // Compared as the server sent it: the page shows it with its unit.
    const sent = shown ? shown.getAttribute("data-vqraw") || shown.textContent : "";
    const value = parseFloat(sent);
    return value > 0 ? sent : false;
  }, tab, { timeout: 30000 }).then((h) => h.jsonValue());
  const phaseWave = await page.evaluate(vertices, plot);
  // The wave's read-outs as a user reads them beside their labels, once the
  // count of points shows.
  await page.waitForFunction(() => {
    const cell = Array.from(document.querySelectorAll(".tab-content.show td.flabel"))
        .find((c) => c.textContent.trim() === "Points");
    return cell && /\d/.test(cell.nextElementSibling.innerText);
  }, null, { timeout: 30000 }).catch(() => null);
  const readouts = {};
  for (const label of ["Harmonic", "Points", "Commensurability", "Commensurable", "Acq Time (s)"]) {
    readouts[label] = await kit.readout(page, label);
  }

  await page.selectOption("#" + tab + "transformation", "3");
  await kit.settled(page);
  // The spectrum replaces the phase wave once the next wave came.
  await page.waitForFunction((a) => {
    const wave = document.querySelector("#" + a.plot + " path.wave, #" + a.plot + " polygon.wave");
    const label = Array.from(document.querySelectorAll("#" + a.plot + " svg text"))
        .some((t) => t.textContent.indexOf("Harmonic") === 0);
    return label && wave && (wave.getAttribute("d") || wave.getAttribute("points")) !== a.before;
  }, { plot, before: phaseWave.d }, { timeout: 30000 });
  await kit.settled(page);
  readouts["Resolution (Hz)"] = await kit.readout(page, "Resolution (Hz)");
  const axis = await horizontalAxis(page, plot);
  const spectrum = await page.evaluate(vertices, plot);
  // Each vertex by its harmonic number; the highest on screen first.
  const byHarmonic = spectrum.points.map((p) => ({ harmonic: Math.round(axis.value(p[0])), y: p[1] }))
      .sort((p, q) => p.y - q.y);
  const peaks = [];
  for (const p of byHarmonic) {
    if (peaks.indexOf(p.harmonic) < 0) peaks.push(p.harmonic);
    if (peaks.length === 3) break;
  }
  return {
    tab,
    phasePoints,
    frequency,
    readouts,
    peaks,
    spectrumPoints: spectrum.points.length,
    d: (spectrum.d || "").slice(0, 400),
    axis: axis.labels,
  };
}

kit.run((browser) => kit.inContext(browser, evidence, "outpwa", check));
