// The plotter check's driver: opens the real session's page in Chromium,
// loads the layout with the plotter tab and then answers the test's
// requests, one line each on stdin, with one JSON line on stdout:
//   "trace"      the newest trace as the page shows it: its values read back
//                through the vertical axis labels, the legend's texts and
//                the drawn path
//   "path <p>"   empties the selection, then chooses the signal of node path
//                p in the tab's add-signal row and presses "Add signal";
//                answers once
//                the new trace is drawn
//   "run <0|1>"  sets the tab's run switch as its checkbox does
//   "histogram"  turns the side histogram on and reads its PNG back through
//                Chromium's decoder: its size, the value of its brightest
//                row and of every row with a bar
//   "paints <n>" waits until the trace changed n times and answers how often
//                each of the page's drawing layers was painted meanwhile
//                (Chromium's layer tree): the largest one holds the page and
//                the plot's frame, grid and labels
//   "start"      how often the replies up to the first drawn trace carried
//                the whole plot ("svg" fragments, by id) and the signal
//                trees ("tree" fragments, by id; under "filled" those with
//                nodes); under "after" the same
//                counted on until the first reply applied 2 s after that
//                trace, with how many different trees with nodes each id brought
//   "legend <theme>,<signal>,..."
//                in that theme (1 dark) shows the signals (node path and
//                signal, as the tab's selection holds them) and answers the
//                legend's rows once each is drawn: the label and the box of
//                its text (getBBox) in the legend's box, where the row's
//                background ends, and the legend box's size; a screenshot of
//                it goes to <evidence>/plotter-legend-<theme>.png
//   "pick"       clicks the label of the first legend row that is not the
//                active one, where the user sees its name, and answers what
//                lay under the pointer, the label, the active rows before,
//                and whether that row became the active one
//   "shortcuts"  shows the plots' shortcut help as the preference does, then
//                clicks the help's close button; answers the help's title,
//                what lay under the pointer and whether the help is hidden
//   "quit"
// Arguments: the web server's base URL, the evidence folder, the layout's
// settings name, the device's interface.
"use strict";
const kit = require("./kit.js");

const [base, evidence, layout, deviceInterface] = process.argv.slice(2);
const PREFIXES = { "": 1, "p": 1e-12, "n": 1e-9, "µ": 1e-6, "\u03bc": 1e-6, "m": 1e-3, "k": 1e3 };

function scaled(text, prefixedUnit, unit) {
  const prefix = prefixedUnit.replace(/[\s\u2009]/g, "").replace(unit, "");
  if (!(prefix in PREFIXES)) throw new Error("unknown prefix in '" + prefixedUnit + "'");
  return parseFloat(text.replace("\u2212", "-")) * PREFIXES[prefix];
}

// The screen-to-value map of the vertical axis, from its tick labels. A
// narrow range around a far level is labelled relative to an offset, which
// the axis shows as a bold "+0.50000000 V" beside its title.
async function verticalAxis(page, plot) {
  const seen = await page.evaluate((id) => {
    const area = document.getElementById(id + "panaxis").getBoundingClientRect();
    const texts = [];
    document.querySelectorAll("#" + id + " svg text").forEach((t) => {
      const r = t.getBoundingClientRect();
      if (r.width > 0) {
        texts.push({
          text: t.textContent,
          bold: t.classList.contains('bold'),
          x: r.left + r.width / 2,
          y: r.top + r.height / 2,
          h: r.height
        });
      }
    });
    return { area: { left: area.left, top: area.top, width: area.width, height: area.height }, texts };
  }, plot);
  const a = seen.area;
  const numeric = (t) => /^[\u2212-]?\d+(\.\d+)?$/.test(t.text.trim());
  const title = seen.texts.find((t) => t.text.indexOf("Amplitude") === 0 || t.text.indexOf("X") === 0);
  const unit = title ? (/\(([^)]*)\)/.exec(title.text) || ["", ""])[1] : "V";
  const offsetText = seen.texts.find((t) => t.bold && t.x < a.left && /^[+\u2212-]\d/.test(t.text.trim()));
  let offset = 0;
  if (offsetText) {
    const [, number, offsetUnit] = /^([+\u2212-][\d.]+)\s*(.*)$/.exec(offsetText.text.trim());
    offset = scaled(number, offsetUnit, "V");
  }
  // A label against an end of the axis stands inside the frame, off its
  // tick: the scale is read from the others.
  const END = 16;
  const labels = seen.texts
                     .filter(
                         (t) => numeric(t) && t.x < a.left && t.x > a.left - 90 && t.y - t.h / 2 > a.top + END &&
                             t.y + t.h / 2 < a.top + a.height - END)
                     .map((t) => ({v: offset + scaled(t.text, unit, 'V'), at: t.y}))
                     .sort((p, q) => p.at - q.at);
  if (labels.length < 2) throw new Error("fewer than two value labels: " + JSON.stringify(seen.texts));
  const first = labels[0];
  const last = labels[labels.length - 1];
  const perPixel = (last.v - first.v) / (last.at - first.at);
  return { area: a, perPixel, value: (y) => first.v + (y - first.at) * perPixel,
           seen: { title: title ? title.text : null, offset, labels: labels.map((l) => [l.v, l.at]) } };
}

async function trace(page, plot) {
  const axis = await verticalAxis(page, plot);
  const drawn = await page.evaluate((id) => {
    // A line through the samples, or the envelope polygon of a dense wave.
    const wave = document.querySelector("#" + id + " path.wave, #" + id + " polygon.wave");
    if (!wave) return null;
    const m = wave.getScreenCTM();
    const d = wave.localName === "path" ? wave.getAttribute("d") : wave.getAttribute("points");
    const points = [];
    const re = wave.localName === "path" ? /[ML]\s*(-?[\d.]+)[ ,](-?[\d.]+)/g : /(-?[\d.]+),(-?[\d.]+)/g;
    let hit;
    while ((hit = re.exec(d)) !== null) {
      const p = new DOMPoint(Number(hit[1]), Number(hit[2])).matrixTransform(m);
      points.push([p.x, p.y]);
    }
    const legend = [];
    document.querySelectorAll("#" + id + "l0g text").forEach((t) => legend.push(t.textContent));
    return { d, points, legend };
  }, plot);
  if (!drawn || drawn.points.length === 0) return { points: 0 };
  // The newest tenth of the trace, by screen position.
  const sorted = drawn.points.slice().sort((p, q) => p[0] - q[0]);
  const newest = sorted.slice(Math.floor(sorted.length * 0.9));
  const values = newest.map((p) => axis.value(p[1]));
  return {
    points: drawn.points.length,
    newest: values.reduce((s, v) => s + v, 0) / values.length,
    perPixel: Math.abs(axis.perPixel),
    legend: drawn.legend,
    axis: axis.seen,
    d: drawn.d,
  };
}

async function legend(page, figure, plot, argument) {
  const [dark, ...signals] = argument.split(',');
  await page.evaluate((v) => vq.transport.set('/local/theme', 'int', v), dark);
  await page.waitForFunction(
      (d) => document.documentElement.classList.contains('vq-theme-dark') === d, dark === '1', {timeout: 30000});
  await page.evaluate(
      (a) => vq.transport.set('/local/' + a.figure + '/signalselect', 'string', a.signals),
      {figure, signals: signals.join(',')});
  const shown = await page
                    .waitForFunction(
                        (a) => {
                          const box = document.querySelector('#' + a.plot + 'l0g rect.legendrect');
                          const texts = Array.from(document.querySelectorAll('#' + a.plot + 'l0g g.legendrow text'));
                          if (!box || texts.length !== a.count || texts.some((t) => !t.textContent.trim()))
                            return false;
                          // Each shape's box in the legend box's own units.
                          const into = box.getScreenCTM().inverse();
                          const boxOf = (e) => {
                            const b = e.getBBox();
                            const m = into.multiply(e.getScreenCTM());
                            const p = new DOMPoint(b.x, b.y).matrixTransform(m);
                            const q = new DOMPoint(b.x + b.width, b.y + b.height).matrixTransform(m);
                            return {left: p.x, top: p.y, right: q.x, bottom: q.y};
                          };
                          return {
                            width: box.width.baseVal.value,
                            height: box.height.baseVal.value,
                            rows: texts.map(
                                (t) => Object.assign(
                                    {label: t.textContent, font: getComputedStyle(t).fontFamily}, boxOf(t),
                                    {rowEnd: boxOf(t.parentNode.querySelector('path.labelBg')).right})),
                          };
                        },
                        {plot, count: signals.length}, {timeout: 30000})
                    .then((h) => h.jsonValue());
  require('fs').mkdirSync(evidence, {recursive: true});
  const file = require('path').join(evidence, 'plotter-legend-' + (dark === '1' ? 'dark' : 'light') + '.png');
  const clip = await page.evaluate((id) => {
    const r = document.querySelector('#' + id + 'l0g rect.legendrect').getBoundingClientRect();
    return {x: Math.max(r.left - 10, 0), y: Math.max(r.top - 10, 0), width: r.width + 20, height: r.height + 20};
  }, plot);
  await page.screenshot({path: file, clip});
  return Object.assign(shown, {screenshot: file});
}

// What the page draws at a point of the window: tag and class.
function underPoint(page, point) {
  return page.evaluate((p) => {
    const e = document.elementFromPoint(p.x, p.y);
    return e ? e.tagName + '.' + (e.getAttribute('class') || '') : null;
  }, point);
}

async function pick(page, plot) {
  const target = await page.evaluate((id) => {
    const rows = Array.from(document.querySelectorAll('#' + id + 'l0g g.legendrow'));
    const row = rows.find((r) => !r.classList.contains('active'));
    if (!row) return null;
    const label = row.querySelector('text');
    const r = label.getBoundingClientRect();
    return {
      label: label.textContent,
      x: r.left + r.width / 2,
      y: r.top + r.height / 2,
      before: rows.filter((r) => r.classList.contains('active')).map((r) => r.querySelector('text').textContent),
    };
  }, plot);
  if (!target) return {error: 'no legend row to pick'};
  target.under = await underPoint(page, target);
  await page.mouse.click(target.x, target.y);
  target.picked = await page
                      .waitForFunction(
                          (a) => {
                            const active =
                                Array.from(document.querySelectorAll('#' + a.id + 'l0g g.legendrow.active text'));
                            return active.length === 1 && active[0].textContent === a.label;
                          },
                          {id: plot, label: target.label}, {timeout: 10000})
                      .then(() => true, () => false);
  return target;
}

async function closeShortcuts(page, plot) {
  await page.evaluate(() => vq.transport.set('/local/showplotshortcuts', 'bool', '1'));
  const shown = await page
                    .waitForFunction(
                        (id) => {
                          const help = document.querySelector('#' + id + 's0g g.plothotkeys.active');
                          const close = help && help.querySelector('rect.close-btn-bg');
                          if (!close) return false;
                          const r = close.getBoundingClientRect();
                          if (r.width <= 0) return false;
                          return {
                            title: help.querySelector('text').textContent,
                            x: r.left + r.width / 2,
                            y: r.top + r.height / 2,
                          };
                        },
                        plot, {timeout: 30000})
                    .then((h) => h.jsonValue());
  shown.under = await underPoint(page, shown);
  await page.mouse.click(shown.x, shown.y);
  shown.hidden = await page.waitForFunction(() => !document.querySelector('g.plothotkeys.active'), null, {timeout: 10000})
                     .then(() => true, () => false);
  return shown;
}

async function histogram(page, plot) {
  const axis = await verticalAxis(page, plot);
  await page.waitForFunction((id) => {
    const images = Array.from(document.querySelectorAll("#" + id + " image"));
    return images.some((i) => /i1$/.test(i.id) && (i.getAttribute("xlink:href") || i.getAttribute("href") || "")
        .indexOf("data:image/png;base64,") === 0 && i.getBoundingClientRect().height > 10);
  }, plot, { timeout: 30000 });
  return page.evaluate(async (id) => {
    const element = Array.from(document.querySelectorAll("#" + id + " image")).find((i) => /i1$/.test(i.id));
    const href = element.getAttribute("xlink:href") || element.getAttribute("href");
    const image = new Image();
    image.src = href;
    await image.decode();
    const canvas = document.createElement("canvas");
    canvas.width = image.naturalWidth;
    canvas.height = image.naturalHeight;
    const context = canvas.getContext("2d");
    context.drawImage(image, 0, 0);
    const pixels = context.getImageData(0, 0, canvas.width, canvas.height).data;
    let best = -1;
    let bestRow = -1;
    for (let row = 0; row < canvas.height; ++row) {
      let lit = 0;
      for (let x = 0; x < canvas.width; ++x) lit += pixels[4 * (row * canvas.width + x) + 3] > 0 ? 1 : 0;
      if (lit > best) {
        best = lit;
        bestRow = row;
      }
    }
    const r = element.getBoundingClientRect();
    const lengths = [];
    for (let row = 0; row < canvas.height; ++row) {
      let lit = 0;
      for (let x = 0; x < canvas.width; ++x) lit += pixels[4 * (row * canvas.width + x) + 3] > 0 ? 1 : 0;
      if (lit > 1) lengths.push(r.top + (row + 0.5) * r.height / canvas.height);
    }
    return { width: canvas.width, height: canvas.height, lit: best, bars: lengths,
             y: r.top + (bestRow + 0.5) * r.height / canvas.height };
  }, plot).then((found) => Object.assign(found, { value: axis.value(found.y),
                                                  barValues: found.bars.map((y) => axis.value(y)),
                                                  plotHeight: axis.area.height }));
}

// The paint counts of the page's drawing layers while the plot's trace
// changes `changes` times: each layer's size and the paints it gained, the
// largest layer first.
async function layerPaints(page, plot, changes) {
  const cdp = await page.context().newCDPSession(page);
  let newest = null;
  let trees = 0;
  cdp.on("LayerTree.layerTreeDidChange", (e) => {
    if (!e.layers) return;
    newest = e.layers;
    trees++;
  });
  try {
    await cdp.send("LayerTree.enable");
    const treeAfter = async (count) => {
      const until = Date.now() + 30000;
      while (trees <= count && Date.now() < until) await new Promise((resolve) => setTimeout(resolve, 20));
      if (trees <= count) throw new Error("no layer tree from Chromium");
      return newest;
    };
    const before = await treeAfter(0);
    const seen = trees;
    await page.evaluate((id) => {
      window.vqTraceChanges = 0;
      const observer = new MutationObserver((records) => {
        window.vqTraceChanges += records.filter((r) => r.target.matches(".wave, .wave-line")).length;
      });
      observer.observe(document.getElementById(id), { subtree: true, attributes: true,
                                                      attributeFilter: ["d", "points"] });
      window.vqTraceObserver = observer;
    }, plot);
    await page.waitForFunction((n) => window.vqTraceChanges >= n, changes, { timeout: 60000 });
    const after = await treeAfter(Math.max(seen, trees));
    const changed = await page.evaluate(() => {
      window.vqTraceObserver.disconnect();
      return window.vqTraceChanges;
    });
    const painted = new Map(before.map((l) => [l.layerId, l.paintCount || 0]));
    const layers = after.filter((l) => l.drawsContent).map((l) => ({
      width: l.width, height: l.height, paints: (l.paintCount || 0) - (painted.get(l.layerId) || 0),
    })).sort((a, b) => b.width * b.height - a.width * a.height);
    return { changes: changed, layers };
  } finally {
    await cdp.detach().catch(() => {});
  }
}

// Counts, from the page's first reply until the first drawn trace, the
// whole-plot fragments ("svg") and the signal-tree fragments ("tree") the
// replies carried, by id: what a start sends before its first value.
function countStartFragments() {
  const AFTER_MS = 2000;
  const seen = {
    svg: {},
    tree: {},
    filled: {},
    done: false,
    after: {svg: {}, tree: {}, filled: {}, trees: {}, done: false},
    drawnAt: 0
  };
  window.vqStartFragments = seen;
  const count = (into, text) => {
    const tag = /<data childid="([^"]*)" type="(svg|tree)">/g;
    for (let m = tag.exec(text); m; m = tag.exec(text)) {
      into[m[2]][m[1]] = (into[m[2]][m[1]] || 0) + 1;
      if (m[2] !== 'tree') continue;
      // The trees with nodes each id was sent (before the start the
      // device's trees show none), and the distinct ones.
      const body = text.slice(tag.lastIndex, text.indexOf("</data>", tag.lastIndex));
      if (body.indexOf("&quot;children&quot;") < 0 && body.indexOf('"children"') < 0) continue;
      into.filled[m[1]] = (into.filled[m[1]] || 0) + 1;
      if (!into.trees) continue;
      const distinct = into.trees[m[1]] || (into.trees[m[1]] = []);
      if (!distinct.includes(body)) distinct.push(body);
    }
  };
  // The page's scripts have all run when its first event comes, before
  // its transport starts.
  document.addEventListener("DOMContentLoaded", () => {
    if (!window.vq) return;  // a page without the scripts (the login)
    const value = window.vq.replies;
    const apply = value.applyReply;
    value.applyReply = function (text) {
      if (!seen.done) count(seen, text);
      if (!seen.after.done) count(seen.after, text);
      const result = apply.apply(this, arguments);
      if (!seen.done && document.querySelector(".vq-plotter .wave")) {
        seen.done = true;
        seen.drawnAt = performance.now();
      } else if (seen.done && performance.now() - seen.drawnAt >= AFTER_MS) {
        seen.after.done = true;
      }
      return result;
    };
  });
}

async function check(page, context, consoleLines) {
  await page.addInitScript(countStartFragments);
  await kit.startSession(page, base, layout, deviceInterface);
  const figure = await page.waitForFunction(() => {
    const f = document.querySelector(".vq-plotter");
    return f && f.id;
  }, null, { timeout: 60000 }).then((h) => h.jsonValue());
  const plot = figure + "p0";
  await page.waitForFunction((id) => document.querySelector("#" + id + " .wave"), plot, { timeout: 60000 });
  // A failure is answered with what the plot holds.
  await kit.answerRequests(respond, async () => ({
    images: await page.evaluate((id) => Array.from(document.querySelectorAll("#" + id + " image"))
        .map((i) => i.id + " " + (i.getAttribute("xlink:href") || i.getAttribute("href") || "").slice(0, 30)), plot),
  }));
  return { figure };

  async function respond(word, argument) {
    let answer;
    if (word === "start") {
      await page.waitForFunction(() => window.vqStartFragments.after.done, null, { timeout: 60000 });
      answer = await page.evaluate((id) => {
        const seen = window.vqStartFragments;
        const distinct = {};
        for (const tree in seen.after.trees) distinct[tree] = seen.after.trees[tree].length;
        return {
          plotWrites: seen.svg[id] || 0,
          svg: seen.svg,
          tree: seen.tree,
          filled: seen.filled,
          after:
              {plotWrites: seen.after.svg[id] || 0, svg: seen.after.svg, tree: seen.after.tree, distinctTrees: distinct}
        };
      }, plot);
    } else if (word === "trace") {
      answer = await trace(page, plot);
      // One element under the figure's id: its markup took the place of the
      // page's element.
      answer.figures = await page.evaluate((id) => document.querySelectorAll("[id='" + id + "']").length, figure);
    } else if (word === "path") {
      await page.evaluate((f) => vq.transport.set("/local/" + f + "/signalselect", "string", ""), figure);
      await page.waitForFunction((id) => !document.querySelector("#" + id + " .wave"), plot, { timeout: 30000 });
      await kit.chooseSignal(page, figure, argument);
      await page.click("#" + figure + "addbutton");
      await page.waitForFunction((id) => document.querySelector("#" + id + " .wave"), plot, { timeout: 30000 });
      answer = { ok: true };
    } else if (word === "run") {
      await page.evaluate((a) => {
        const box = document.getElementById(a.figure + "run");
        box.checked = a.on;
        box.dispatchEvent(new Event("change", { bubbles: true }));
        vq.transport.set("/local/" + a.figure + "/run", "bool", a.on ? "1" : "0");
      }, { figure, on: argument === "1" });
      answer = { ok: true };
    } else if (word === 'legend') {
      answer = await legend(page, figure, plot, argument);
    } else if (word === 'pick') {
      answer = await pick(page, plot);
    } else if (word === 'shortcuts') {
      answer = await closeShortcuts(page, plot);
    } else if (word === 'histogram') {
      await page.evaluate((id) => vq.transport.set("/local/" + id + "/histogramenable", "bool", "1"), figure);
      answer = await histogram(page, plot);
    } else if (word === 'paints') {
      answer = await layerPaints(page, plot, Number(argument));
    } else if (word === 'console') {
      answer = { lines: consoleLines.slice(-40) };
    } else if (word === 'quit') {
      return null;
    } else {
      throw new Error("unknown request " + word);
    }
    return answer;
  }
}

kit.run((browser) => kit.inContext(browser, evidence, "plotter", check));
