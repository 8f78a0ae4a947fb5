// The driver of the module tab checks (sweeper, zoom FFT): opens the real
// session's page in Chromium with a saved layout holding the tab, then
// answers the test's requests, one line each on stdin, with one JSON line
// on stdout:
//   "set <field> <value>"  sets the tab's field (its id is the tab's id
//                          followed by <field>) as a user does: a checkbox is
//                          clicked until it shows the value (0 or 1), a text
//                          field is typed into and left
//   "field <field>"        the field as the page shows it: value, checked, text
//   "plot <n>"             plot n of the tab: its plot area, its visible texts
//                          with their screen positions and the points of its
//                          newest drawn wave on the screen
//   "image"                the tab's spectrum image decoded by Chromium: its
//                          screen box, the lit pixels of each column and
//                          the row of each column's topmost lit pixel (-1
//                          for none)
//   "images <n>"           the images of plot n: id, size and the start of
//                          their source
//   "rows"                 the names of the rows of the tab's history list
//   "history"              the rows of the history list as a user finds them
//                          (the grid "Recorded sweeps"): name, picked,
//                          shown (its "Shown" switch), colour
//   "pick <k> [add]"       clicks the name of row k of the history list (with
//                          Ctrl: adds it to the rows picked or takes it out)
//   "showhide <k>"         presses row k's "Shown" switch
//   "colour <k> <#rrggbb>" chooses a colour in row k's "Colour" field
//   "rename <k> <name>"    types a name into row k's "Name" field
//   "press <name>"         clicks the tab's button of that accessible name
//   "waves <n>"            the stroke colour of each trace drawn in plot n
//   "replies"              the longest and the median time (ms) between two
//                          poll replies since the last "replies", and their
//                          count
//   "console"              the newest lines of the page's console
//   "shot <name>"          a screenshot into the evidence folder
//   "quit"
// Arguments: the web server's base URL, the evidence folder, the layout's
// settings name, the device's interface, the page's class ("vq-sweep").
"use strict";
const readline = require("readline");
const kit = require("./kit.js");

const [base, evidence, layout, deviceInterface, pageClass] = process.argv.slice(2);

async function setField(page, figure, field, value) {
  const id = figure + field;
  const kind = await page.evaluate((i) => {
    const e = document.getElementById(i);
    return e ? e.type || e.localName : null;
  }, id);
  if (kind === null) throw new Error("no field " + id);
  if (kind === "checkbox") {
    const wanted = value === "1";
    for (let tries = 0; tries < 3; ++tries) {
      if ((await page.isChecked("#" + id)) === wanted) break;
      await page.click("#" + id);
      await kit.settled(page);
    }
  } else {
    await kit.type(page, "#" + id, value);
  }
}

async function field(page, figure, name) {
  return page.evaluate((i) => {
    const e = document.getElementById(i);
    if (!e) return null;
    return { value: e.value === undefined ? null : String(e.value), checked: !!e.checked, text: e.textContent };
  }, figure + name);
}

async function plot(page, id) {
  return page.evaluate((plotId) => {
    const holder = document.getElementById(plotId + "panaxis");
    if (!holder) return null;
    const a = holder.getBoundingClientRect();
    const texts = [];
    document.querySelectorAll("#" + plotId + " svg text").forEach((t) => {
      const r = t.getBoundingClientRect();
      if (r.width > 0) {
        texts.push({
          text: t.textContent,
          html: t.innerHTML,
          x: r.left + r.width / 2,
          y: r.top + r.height / 2,
          w: r.width,
          h: r.height
        });
      }
    });
    // The newest sweep is drawn last.
    const waves = document.querySelectorAll("#" + plotId + " path.wave, #" + plotId + " polygon.wave");
    const points = [];
    if (waves.length > 0) {
      const wave = waves[waves.length - 1];
      const m = wave.getScreenCTM();
      const d = wave.localName === "path" ? wave.getAttribute("d") : wave.getAttribute("points");
      const re = wave.localName === "path" ? /[ML]\s*(-?[\d.]+)[ ,](-?[\d.]+)/g : /(-?[\d.]+),(-?[\d.]+)/g;
      let hit;
      while ((hit = re.exec(d || "")) !== null) {
        const p = new DOMPoint(Number(hit[1]), Number(hit[2])).matrixTransform(m);
        points.push([p.x, p.y]);
      }
    }
    const hidden = document.getElementById(plotId).closest("[style*='display: none']") !== null;
    return { area: { left: a.left, top: a.top, width: a.width, height: a.height }, texts, points, hidden };
  }, id);
}

async function image(page, plotId) {
  return page.evaluate(async (id) => {
    const images = Array.from(document.querySelectorAll("#" + id + " image")).filter((i) =>
      (i.getAttribute("xlink:href") || i.getAttribute("href") || "").indexOf("data:image/png;base64,") === 0 &&
      i.getBoundingClientRect().width > 10);
    if (images.length === 0) return null;
    const element = images[images.length - 1];
    const picture = new Image();
    picture.src = element.getAttribute("xlink:href") || element.getAttribute("href");
    await picture.decode();
    const canvas = document.createElement("canvas");
    canvas.width = picture.naturalWidth;
    canvas.height = picture.naturalHeight;
    const context = canvas.getContext("2d");
    context.drawImage(picture, 0, 0);
    const pixels = context.getImageData(0, 0, canvas.width, canvas.height).data;
    const columns = [];
    const tops = [];
    for (let x = 0; x < canvas.width; ++x) {
      let lit = 0;
      let top = -1;
      for (let y = 0; y < canvas.height; ++y) {
        if (pixels[4 * (y * canvas.width + x) + 3] === 0) continue;
        ++lit;
        if (top < 0) top = y;
      }
      columns.push(lit);
      tops.push(top);
    }
    const r = element.getBoundingClientRect();
    return { box: { left: r.left, top: r.top, width: r.width, height: r.height }, width: canvas.width,
             height: canvas.height, columns, tops };
  }, plotId);
}

async function check(page, context, consoleLines) {
  // When each poll's reply came, as the page's line to its session sees it.
  let replied = [];
  page.on("requestfinished", (request) => {
    if (request.url().indexOf("/pollAJAX") >= 0) replied.push(Date.now());
  });
  await kit.startSession(page, base, layout, deviceInterface);
  const figure = await page.waitForFunction((c) => {
    const f = document.querySelector("." + c + " .vq-figure");
    return f && f.id && document.getElementById(f.id + "p0panaxis") ? f.id : null;
  }, pageClass, { timeout: 60000 }).then((h) => h.jsonValue());
  await kit.settled(page);
  const lines = readline.createInterface({ input: process.stdin });
  for await (const line of lines) {
    const words = line.trim().split(" ");
    const word = words[0];
    let answer;
    try {
      if (word === "set") {
        await setField(page, figure, words[1], words.slice(2).join(" "));
        answer = { ok: true };
      } else if (word === "field") {
        answer = await field(page, figure, words[1]);
      } else if (word === "plot") {
        answer = await plot(page, figure + "p" + words[1]);
      } else if (word === "image") {
        answer = await image(page, figure + "p0");
      } else if (word === "images") {
        answer = await page.evaluate((id) => Array.from(document.querySelectorAll("#" + id + " image")).map((i) => {
          const r = i.getBoundingClientRect();
          return { id: i.id, width: r.width, height: r.height,
                   href: (i.getAttribute("xlink:href") || i.getAttribute("href") || "").slice(0, 40) };
        }), figure + "p" + words[1]);
      } else if (word === "shot") {
        await page.screenshot({ path: require("path").join(evidence, words[1] + ".png") });
        answer = { ok: true };
      } else if (word === "rows") {
        answer = await page.evaluate((id) => Array.from(document.querySelectorAll("#" + id + " tr.hlist_row"))
          .map((row) => (row.querySelector("input.hlist_signame") || {}).value || ""), figure + "sweephistorylist");
      } else if (word === "history") {
        const rows = page.getByRole("grid", { name: "Recorded sweeps" }).getByRole("row");
        answer = [];
        for (let k = 0; k < await rows.count(); ++k) {
          const row = rows.nth(k);
          answer.push({
            name: await row.getAttribute("aria-label"),
            picked: (await row.getAttribute("aria-selected")) === "true",
            shown: (await row.getByRole("switch", { name: "Shown" }).getAttribute("aria-checked")) === "true",
            colour: await row.getByLabel("Colour", { exact: true }).evaluate((field) => field.value)
          });
        }
      } else if (["pick", "showhide", "colour", "rename"].indexOf(word) >= 0) {
        const row = page.getByRole("grid", { name: "Recorded sweeps" }).getByRole("row").nth(Number(words[1]));
        if (word === "pick") {
          await row.getByRole("textbox", { name: "Name" }).click({ modifiers: words[2] === "add" ? ["Control"] : [] });
        } else if (word === "showhide") {
          await row.getByRole("switch", { name: "Shown" }).click();
        } else if (word === "colour") {
          await row.getByLabel("Colour", { exact: true }).fill(words[2]);
        } else {
          const name = row.getByRole("textbox", { name: "Name" });
          await name.fill(words.slice(2).join(" "));
          await name.press("Tab");
        }
        await kit.settled(page);
        answer = { ok: true };
      } else if (word === "press") {
        await page.getByRole("button", { name: words.slice(1).join(" "), exact: true }).click();
        await kit.settled(page);
        answer = { ok: true };
      } else if (word === "waves") {
        answer = await page.evaluate((id) => Array.from(document.querySelectorAll("#" + id + " path.wave"))
          .filter((wave) => (wave.getAttribute("d") || "").length > 0)
          .map((wave) => getComputedStyle(wave).stroke), figure + "p" + words[1]);
      } else if (word === "replies") {
        const gaps = [];
        for (let i = 1; i < replied.length; ++i) gaps.push(replied[i] - replied[i - 1]);
        gaps.sort((a, b) => a - b);
        answer = { longest: gaps.length ? gaps[gaps.length - 1] : 0,
                   median: gaps.length ? gaps[Math.floor(gaps.length / 2)] : 0, count: replied.length };
        replied = replied.slice(-1);
      } else if (word === "console") {
        answer = { lines: consoleLines.slice(-40) };
      } else if (word === "quit") {
        break;
      } else {
        throw new Error("unknown request " + word);
      }
    } catch (e) {
      await page.screenshot({ path: require("path").join(evidence, pageClass + "-" + word + ".png") })
          .catch(() => {});
      answer = { error: String(e) };
    }
    process.stdout.write(JSON.stringify(answer === undefined ? null : answer) + "\n");
  }
  return { figure };
}

kit.run((browser) => kit.inContext(browser, evidence, pageClass, check));
