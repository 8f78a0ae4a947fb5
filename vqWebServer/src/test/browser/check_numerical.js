// The numerical check's driver: opens the real session's page in Chromium,
// loads the layout with the numerical and the plotter tab and then answers
// the test's requests, one line each on stdin, with one JSON line on stdout:
//   "tile"   the first tile of the numerical tab as the page shows it: its
//            value text, the signal label, the value in volts and the step
//            of its last digit
//   "select" clicks the second tile: the time scaling and name fields then
//            show what the selected tile holds
//   "sort"   drags the second tile onto the first: the tiles' signal labels
//            in their new order
//   "close"  clicks the first tile's close button: the labels of the tiles
//            left
//   "math"   adds the "Wave" "Avg" row of the plotter's shown signal through
//            the panel's paths, as its selects and button do, and reads the
//            row's value cell; then asks for the panel's net link and fetches
//            it as a user's browser would: the cell, the link and the text;
//            then adds a second row, downloads the table by its "Export"
//            link (the text and the file name), chooses "Max" in the second
//            row's operation list (its description and value cells then), picks
//            the first row by keyboard and presses "Remove selected": the rows
//            of the table body left
//   "bar"    the first tile's history bar once it shows ink: its size, the
//            columns inked in every row, those of the current value's mark
//            (opaque red) and the columns inked in any row
//   "layout <W>x<H> <0|1>"
//            at that window size and theme (1 dark) the first tile's boxes
//            as the page lays them out: its value, title, signal label and
//            bar, the font sizes of value, its group and title and the bar's
//            width, the height of the tab's row and of the window; a screenshot goes to <evidence>/numerical-<theme>-<W>x<H>.png
//   "quit"
// Arguments: the web server's base URL, the evidence folder, the layout's
// settings name, the device's interface.
"use strict";
const readline = require("readline");
const kit = require("./kit.js");

const [base, evidence, layout, deviceInterface] = process.argv.slice(2);
const PREFIXES = { "": 1, "p": 1e-12, "n": 1e-9, "µ": 1e-6, "\u03bc": 1e-6, "m": 1e-3, "k": 1e3 };

// "+353.55339 mV" (a thin space before the unit): the value in volts and
// the step of its last digit.
function volts(text) {
  const m = /^([+\-\u2212]?\d+)\.(\d+)[\s\u2009]*([a-zµ\u03bc]?)V$/.exec(text.trim());
  if (!m || !(m[3] in PREFIXES)) throw new Error("no value in volts: '" + text + "'");
  const factor = PREFIXES[m[3]];
  return { value: parseFloat(m[1].replace("\u2212", "-") + "." + m[2]) * factor,
           step: Math.pow(10, -m[2].length) * factor };
}

async function tile(page, figure) {
  const handle = await page.waitForFunction((id) => {
    const item = document.getElementById(id + "li0");
    const label = item && item.querySelector("text.num-label");
    const name = item && item.querySelector("text.flabel");
    return label && label.textContent.trim() && { text: label.textContent, signal: name ? name.textContent : "" };
  }, figure, { timeout: 60000 });
  const shown = await handle.jsonValue();
  return Object.assign(shown, volts(shown.text));
}

async function select(page, figure) {
  await page.click("#" + figure + "li1");
  await kit.settled(page);
  return page.waitForFunction((id) => {
    const scaling = document.getElementById(id + "selxscaling").value;
    const name = document.getElementById(id + "changename").value;
    return scaling !== "-1" && name !== "-" && { scaling, name,
                                                  selected: document.getElementById(id + "li1").className };
  }, figure, { timeout: 30000 }).then((h) => h.jsonValue());
}

async function sort(page, figure) {
  const before = await page.evaluate((id) => document.querySelector("#" + id + "li0 text.flabel").textContent, figure);
  await page.dragAndDrop("#" + figure + "li1", "#" + figure + "li0");
  await kit.settled(page);
  return page.waitForFunction((a) => {
    const items = Array.from(document.querySelectorAll("#" + a.id + "ul > li.numplot"));
    const labels = items.map((li) => li.querySelector("text.flabel").textContent);
    return labels.length === 2 && labels[0] !== a.before && labels;
  }, { id: figure, before }, { timeout: 30000 }).then(async (h) => ({ order: await h.jsonValue() }));
}

async function close(page, figure) {
  const button = await page.evaluate((id) => document.querySelector("#" + id + "li0 [id$='closebtn']").id, figure);
  await page.click("#" + button);
  await kit.settled(page);
  return page.waitForFunction((id) => {
    const items = document.querySelectorAll("#" + id + "ul > li.numplot");
    return items.length === 1 && Array.from(items).map((li) => li.querySelector("text.flabel").textContent);
  }, figure, { timeout: 30000 }).then(async (h) => ({ left: await h.jsonValue() }));
}

// The first tile's bar: the canvas the pixels are painted into, or the
// image that carries them over AJAX.
async function bar(page, figure, consoleLines) {
  const until = Date.now() + 30000;
  for (;;) {
    const shown = await barOnce(page, figure);
    if (shown) return shown;
    if (Date.now() > until) {
      // What the page has instead, for the failure's message.
      const found = await page.evaluate((id) => Array.from(document.querySelectorAll("#" + id + "li0 canvas, #" + id +
        "li0 image")).map((e) => e.localName + "#" + e.id + " " + (e.width || e.getAttribute("width")) + "x" +
        (e.height || e.getAttribute("height"))), figure);
      return { inked: [], marks: [], anywhere: [], found, console: consoleLines.slice(-10) };
    }
    await new Promise((resolve) => setTimeout(resolve, 200));
  }
}

function barOnce(page, figure) {
  return page.evaluate(async (id) => {
    const item = document.getElementById(id + "li0");
    const canvas = item && item.querySelector("canvas");
    let width = 0, height = 0, pixels = null;
    if (canvas && canvas.width > 0 && canvas.height > 0) {
      width = canvas.width;
      height = canvas.height;
      pixels = canvas.getContext("2d").getImageData(0, 0, width, height).data;
    } else {
      const image = item && item.querySelector("image[id$='i']");
      if (!image) return false;
      const box = image.getBoundingClientRect();
      const picture = new Image();
      picture.src = image.getAttribute("xlink:href") || image.getAttribute("href");
      await picture.decode();
      width = Math.round(box.width);
      height = Math.round(box.height);
      const drawn = document.createElement("canvas");
      drawn.width = width;
      drawn.height = height;
      const context = drawn.getContext("2d");
      context.imageSmoothingEnabled = false;
      context.drawImage(picture, 0, 0, width, height);
      pixels = context.getImageData(0, 0, width, height).data;
    }
    const inkedEverywhere = [], marks = [], inkedAnywhere = [];
    for (let x = 0; x < width; ++x) {
      let rows = 0, red = 0;
      for (let y = 0; y < height; ++y) {
        const at = 4 * (y * width + x);
        if (pixels[at + 3] === 0) continue;
        ++rows;
        if (pixels[at] === 255 && pixels[at + 1] === 0 && pixels[at + 2] === 0 && pixels[at + 3] === 255) ++red;
      }
      if (rows > 0) inkedAnywhere.push(x);
      if (rows === height) inkedEverywhere.push(x);
      if (red === height) marks.push(x);
    }
    return inkedAnywhere.length > 0 && { width, height, inked: inkedEverywhere, marks, anywhere: inkedAnywhere };
  }, figure);
}

async function tileLayout(page, figure, size, dark) {
  const [width, height] = size.split('x').map(Number);
  await page.setViewportSize({width, height});
  await page.evaluate((v) => vq.transport.set('/local/theme', 'int', v), dark ? '1' : '0');
  await page.waitForFunction(
      (d) => document.documentElement.classList.contains('vq-theme-dark') === d, dark, {timeout: 30000});
  // The session hears of the new size and fits its tiles to it.
  await kit.settled(page);
  await kit.settled(page);
  const boxes = await page
                    .waitForFunction(
                        (id) => {
                          const item = document.getElementById(id + 'li0');
                          const box = (e) => {
                            if (!e) return null;
                            const r = e.getBoundingClientRect();
                            return {left: r.left, top: r.top, right: r.right, bottom: r.bottom};
                          };
                          const value = item && item.querySelector('text.num-label');
                          const bar = item && (item.querySelector('canvas') || item.querySelector('image[id$=\'i\']'));
                          const title = item && item.querySelector('text.tlabel');
                          const size = (e) => parseFloat(getComputedStyle(e).fontSize);
                          return value && value.textContent.trim() && bar && {
                            value: box(value),
                            title: box(title),
                            signal: box(item.querySelector('text.flabel')),
                            bar: box(bar),
                            tile: box(item),
                            // In CSS pixels, as drawn: the value's and its
                            // group's (the size the server gives the tile),
                            // and the title's.
                            valueFont: size(value),
                            groupFont: size(value.parentNode),
                            titleFont: size(title),
                            barWidth: bar.getBoundingClientRect().width,
                            // The tab's row as tall as the page lays it
                            // out, with the panel below or beside the tiles.
                            row: item.closest('.row').getBoundingClientRect().height,
                            windowHeight: window.innerHeight
                          };
                        },
                        figure, {timeout: 30000})
                    .then((h) => h.jsonValue());
  require('fs').mkdirSync(evidence, {recursive: true});
  const file = require('path').join(evidence, 'numerical-' + (dark ? 'dark' : 'light') + '-' + size + '.png');
  // The tile is rewritten as the session refits it: the page's pixels
  // around the box just measured.
  const t = boxes.tile;
  await page.screenshot({
    path: file,
    clip: {
      x: Math.max(t.left - 10, 0),
      y: Math.max(t.top - 10, 0),
      width: t.right - t.left + 20,
      height: t.bottom - t.top + 20
    }
  });
  return Object.assign(boxes, {screenshot: file});
}

async function setAndSettle(page, path, type, value) {
  await page.evaluate((a) => vq.transport.set(a.path, a.type, a.value), { path, type, value });
  await kit.settled(page);
}

async function math(page, plotter) {
  // The source first: choosing it fills the operation select anew.
  await setAndSettle(page, "/local/" + plotter + "/math/signalsel", "int", "3");
  await setAndSettle(page, "/local/" + plotter + "/math/operationsel", "int", "2");
  await setAndSettle(page, "/local/" + plotter + "/math/add", "bool", "1");
  const row = plotter + "plotmathr0";
  const cell = await page.waitForFunction((id) => {
    const value = document.getElementById(id + "val");
    const text = value ? value.textContent.trim() : "";
    return /^[+\-]?\d/.test(text) && { value: text, unit: document.getElementById(id + "unit").textContent,
                                        operation: document.getElementById(id).textContent };
  }, row, { timeout: 60000 }).then((h) => h.jsonValue());
  await setAndSettle(page, "/local/" + plotter + "/math/setnetlink", "bool", "1");
  const link = await page.waitForFunction((id) => {
    const field = document.getElementById(id + "pmathlink");
    return field && field.value && field.value;
  }, plotter, { timeout: 30000 }).then((h) => h.jsonValue());
  const fetched = await page.evaluate(async (url) => {
    // The link as the user copies it from the field.
    const reply = await fetch(url, { cache: "no-store" });
    return { url, status: reply.status, text: await reply.text() };
  }, link);
  // A second row joins the first in the same body; the first goes.
  await setAndSettle(page, "/local/" + plotter + "/math/add", "bool", "1");
  await page.waitForFunction((id) => document.getElementById(id + "plotmathr1"), plotter, { timeout: 30000 });
  // The table's export, downloaded as the user's click on "Export" does.
  const [download] = await Promise.all([page.waitForEvent("download", { timeout: 30000 }),
                                        page.getByRole("link", { name: "Export", exact: true }).click()]);
  const exported = require("fs").readFileSync(await download.path(), "utf8");
  // The second row's own operation list: "Max" moves its cells to the
  // wave's maximum and its description with them.
  const second = plotter + "plotmathr1";
  await page.locator("#" + second).getByRole("combobox").selectOption({ label: "Max" });
  const changed = await page.waitForFunction((id) => {
    const text = (suffix) => document.getElementById(id + suffix).textContent.trim();
    return text("desc") === "Maximum of displayed wave" && /^[+\-]?\d/.test(text("val")) &&
        { description: text("desc"), value: text("val"), unit: document.getElementById(id + "unit").textContent,
          points: text("pts"), label: document.querySelector("#" + id + " label").textContent };
  }, second, { timeout: 30000 }).then((h) => h.jsonValue());
  await page.locator("#" + plotter + "plotmathbody")
    .screenshot({ path: require("path").join(evidence, "plotmath-rows.png") });
  // The first row picked by keyboard, then "Remove selected".
  await page.focus("#" + row);
  await page.keyboard.press("Space");
  const picked = await page.$eval("#" + row, (r) => r.getAttribute("aria-selected"));
  await page.getByRole("button", { name: "Remove selected", exact: true }).press("Enter");
  const rows = await page.waitForFunction((id) => {
    const body = document.getElementById(id + "plotmathbody");
    return !document.getElementById(id + "plotmathr0") &&
        Array.from(body.children).map((row) => row.localName + "#" + row.id);
  }, plotter, { timeout: 30000 }).then((h) => h.jsonValue());
  return Object.assign({ cell: cell.value, unit: cell.unit, row: cell.operation, rowId: row, rows, picked, exported,
                         exportName: download.suggestedFilename(), changed }, fetched);
}

async function check(page, context, consoleLines) {
  await kit.startSession(page, base, layout, deviceInterface);
  const figure = await page.waitForFunction(() => {
    const list = document.querySelector("ul.num-plotlist");
    return list && list.id.replace(/ul$/, "");
  }, null, { timeout: 60000 }).then((h) => h.jsonValue());
  const plotter = await page.waitForFunction(() => {
    const f = document.querySelector(".vq-plotter");
    return f && f.id;
  }, null, { timeout: 60000 }).then((h) => h.jsonValue());
  const lines = readline.createInterface({ input: process.stdin });
  for await (const line of lines) {
    const word = line.trim();
    let answer;
    try {
      if (word === "tile") {
        answer = await tile(page, figure);
      } else if (word === "bar") {
        answer = await bar(page, figure, consoleLines);
      } else if (word === "select") {
        answer = await select(page, figure);
      } else if (word === "sort") {
        answer = await sort(page, figure);
      } else if (word === "close") {
        answer = await close(page, figure);
      } else if (word === "math") {
        answer = await math(page, plotter + "");
      } else if (word.startsWith('layout ')) {
        const [, size, dark] = word.split(/\s+/);
        answer = await tileLayout(page, figure, size, dark === '1');
      } else if (word === 'quit') {
        lines.close();
        break;
      } else {
        throw new Error("unknown request " + word);
      }
    } catch (e) {
      answer = { error: String(e) };
    }
    process.stdout.write(JSON.stringify(answer) + "\n");
  }
  return { figure, plotter };
}

kit.run((browser) => kit.inContext(browser, evidence, "numerical", check));
