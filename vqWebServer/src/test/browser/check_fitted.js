// Whether the texts of the module views fit where they are shown: the boxes
// of a view's panel that show a path or a name, and the cursors' read-outs
// of its plots. Arguments: base URL, evidence folder, settings file with the
// layout (one row, the views as its tabs), the device's interface.
// Requests, one a line (arguments URI-encoded):
//   size <w>x<h>     the window's size
//   view <i>         shows the i-th tab and answers its panel's text boxes:
//                    id, accessible name, text, the room it has and needs
//                    across and down, its box and its row's, and the rows
//                    of its table that its box overlaps
//   type <id>=<text> types the text into the field of that id (after the
//                    tab's id) of the shown view, leaves it with Enter and
//                    answers what the field shows once the session holds it
//   paste <id>=<text>  puts the text into that field as a paste does and
//                    leaves it with Tab; answers what the field shows then
//   press <name>     clicks the shown view's button of that name
//   until <id>=<text>  waits until the shown view's field of that id shows
//                    the text
//   cursors <i>:<x1>,<x2>[,<y1>,<y2>]
//                    drags the handles of plot i's cursors (X1, X2, Y1, Y2)
//                    to those fractions of their axis (0 the left or lower
//                    edge, 1 the other; Y1 and Y2 as X1 and X2 when not
//                    given), and answers each read-out (its text, its
//                    box and the box of what it draws) and each handle's
//                    box as the page draws them
//   single           presses the shown view's "Single" and waits until its
//                    run is done
//   pick <k>         clicks the name of row k of the sweeper's history list
//   rename <k>=<name>  types a name into row k's "Name" field and leaves it
//   shot <name>      a screenshot, the shown view's save table in sight,
//                    into <evidence>/fitted/<name>.png
//   plotshot <name>  the same with the view's plot in sight
//   quit
"use strict";
const fs = require("fs");
const path = require("path");
const { clickTab, inContext, run, answerRequests, startSession, polling, settled, resizeWindow } = require("./kit.js");

const [base, evidence, layout, deviceInterface] = process.argv.slice(2);
const TIMEOUT = 60000;
const shots = path.join(evidence, "fitted");

const shownView = ".tab-content.show .vq-view";

// The shown view's text boxes with what they show and the room they have.
const textBoxes = (page) => page.evaluate((selector) => {
  const view = document.querySelector(selector);
  const box = (e) => {
    const r = e.getBoundingClientRect();
    return { left: r.left, top: r.top, right: r.right, bottom: r.bottom };
  };
  const visible = (e) => e.getClientRects().length > 0 && getComputedStyle(e).visibility !== "hidden";
  const labelOf = (e) => {
    const byFor = e.id ? document.querySelector("label[for=\"" + CSS.escape(e.id) + "\"]") : null;
    return (e.getAttribute("aria-label") || (byFor ? byFor.textContent : "")).trim();
  };
  const overlaps = (a, b) => Math.min(a.right, b.right) - Math.max(a.left, b.left) > 0.5 &&
    Math.min(a.bottom, b.bottom) - Math.max(a.top, b.top) > 0.5;
  return Array.from(view.querySelectorAll(".vq-figure-controls .vq-fields :is(input[type=text], textarea)"))
    .filter(visible).map((e) => {
      const row = e.closest("tr");
      const own = box(e);
      // The other rows of its table that its box reaches into.
      const others = Array.from(row.parentNode.children).filter((r) => r.localName === "tr" && r !== row && visible(r));
      return { id: e.id, tag: e.localName, label: labelOf(e), text: e.value, placeholder: e.placeholder || "",
               across: [e.scrollWidth, e.clientWidth], down: [e.scrollHeight, e.clientHeight],
               box: own, row: box(row),
               into: others.filter((r) => overlaps(own, box(r))).map((r) => r.textContent.trim().slice(0, 40)) };
    });
}, shownView);

// The cursors of the shown view's plot `plot`: each read-out (its text, its
// drawn box: background and text together) and each handle's drawn box.
const cursorsDrawn = (page, plot) => page.evaluate((id) => {
  const box = (r) => ({ left: r.left, top: r.top, right: r.right, bottom: r.bottom });
  const union = (boxes) => boxes.reduce((a, b) => ({ left: Math.min(a.left, b.left), top: Math.min(a.top, b.top),
                                                     right: Math.max(a.right, b.right),
                                                     bottom: Math.max(a.bottom, b.bottom) }));
  const area = document.getElementById(id + "panaxis");
  const cursors = [["X1", "c0x", "v"], ["X2", "c1x", "v"], ["Y1", "c0y", "h"], ["Y2", "c1y", "h"]];
  const drawn = [];
  for (const [name, cursor, kind] of cursors) {
    const handle = document.getElementById(id + cursor + kind + "box");
    const texts = Array.from(document.querySelectorAll("[id^=\"" + id + cursor + kind + "t\"]"))
      .filter((t) => t.getClientRects().length > 0 && t.textContent.trim() !== "");
    if (!handle || texts.length === 0) continue;
    const parts = texts.map((t) => box(t.getBoundingClientRect()));
    const background = texts[0].parentNode.querySelector("rect.label-bg");
    if (background) parts.push(box(background.getBoundingClientRect()));
    drawn.push({ name, text: texts.map((t) => t.textContent.trim()).join(" "), readout: union(parts),
                 handle: box(handle.getBoundingClientRect()) });
  }
  return { area: area ? box(area.getBoundingClientRect()) : null, drawn };
}, plot);

// Drags the handle of `cursor` ("c0x", ...) of `plot` with the mouse to the
// page point's x (a vertical cursor) or y (a horizontal one), taking it by
// the part that shows inside the plot `area` (at an edge half of it does).
async function dragCursor(page, plot, area, cursor, to) {
  const vertical = cursor.endsWith("x");
  const handle = await page.$("#" + plot + cursor + (vertical ? "v" : "h"));
  if (!handle) throw new Error("no handle " + cursor);
  const r = await handle.boundingBox();
  const left = Math.max(r.x, area.left + 1);
  const right = Math.min(r.x + r.width, area.right - 1);
  const top = Math.max(r.y, area.top + 1);
  const bottom = Math.min(r.y + r.height, area.bottom - 1);
  const x = (left + right) / 2;
  const y = (top + bottom) / 2;
  await page.mouse.move(x, y);
  await page.mouse.down();
  for (let step = 1; step <= 8; ++step) {
    await page.mouse.move(vertical ? x + ((to - x) * step) / 8 : x, vertical ? y : y + ((to - y) * step) / 8);
  }
  await page.mouse.up();
  await settled(page);
}

// Shows the i-th tab as a user does and waits until its panel is laid out
// and its fields have their values.
async function showTab(page, index) {
  await clickTab(page, index);
  await page.waitForFunction((i) => {
    const frame = document.getElementById(document.querySelectorAll("ul.tab > li.tabbtn")[i].id + "f");
    const view = frame && frame.classList.contains("show") ? frame.querySelector(".vq-view") : null;
    const panel = view ? view.querySelector(":scope > .vq-figure-controls") : null;
    return panel && panel.getBoundingClientRect().width > 0 &&
      Array.from(panel.querySelectorAll("[id$=savepath]")).some((e) => e.value !== "") &&
      panel.getBoundingClientRect().right <= innerWidth + 0.5;
  }, index, { timeout: TIMEOUT });
  await settled(page);
  await settled(page);
}

// The shown view's element whose id is the tab's id followed by `suffix`.
const fieldOf = (suffix) => shownView + " [id$=\"" + suffix + "\"]:is(input, textarea)";

run((browser) => inContext(browser, evidence, "fitted", async (page) => {
  await page.setViewportSize({ width: 1600, height: 900 });
  await startSession(page, base, layout, deviceInterface);
  await polling(page);
  await page.waitForFunction(() => document.querySelectorAll("ul.tab > li.tabbtn").length > 0, null,
                             { timeout: TIMEOUT });
  await settled(page);
  await settled(page);
  fs.mkdirSync(shots, { recursive: true });
  await answerRequests(async (word, argument) => {
    if (word === "quit") return null;
    if (word === "size") return resizeWindow(page, argument);
    if (word === "view") {
      await showTab(page, Number(argument));
      return { window: [await page.evaluate(() => innerWidth), await page.evaluate(() => innerHeight)],
               boxes: await textBoxes(page) };
    }
    if (word === "type") {
      const [suffix, ...rest] = decodeURIComponent(argument).split("=");
      const text = rest.join("=");
      await page.focus(fieldOf(suffix));
      await page.keyboard.press("Control+A");
      await page.keyboard.type(text);
      await page.keyboard.press("Enter");
      await settled(page);
      await settled(page);
      return { shown: await page.$eval(fieldOf(suffix), (e) => e.value) };
    }
    if (word === "paste") {
      // As a paste puts it there, line breaks and all; Tab leaves the field.
      const [suffix, ...rest] = decodeURIComponent(argument).split("=");
      await page.fill(fieldOf(suffix), rest.join("="));
      await page.press(fieldOf(suffix), "Tab");
      await settled(page);
      await settled(page);
      return { shown: await page.$eval(fieldOf(suffix), (e) => e.value) };
    }
    if (word === "until") {
      const [suffix, ...rest] = decodeURIComponent(argument).split("=");
      await page.waitForFunction(([s, t]) => {
        const e = document.querySelector(s);
        return e && e.value === t;
      }, [fieldOf(suffix), rest.join("=")], { timeout: TIMEOUT });
      return { shown: rest.join("=") };
    }
    if (word === "press") {
      await page.click(shownView + " button:text-is(\"" + decodeURIComponent(argument) + "\")");
      await settled(page);
      return { pressed: decodeURIComponent(argument) };
    }
    if (word === "cursors") {
      const [index, fractions] = argument.split(":");
      const [first, second, low = first, high = second] = fractions.split(",").map(Number);
      // The plot in sight: the mouse drags inside the window only.
      const plot = await page.$eval(shownView + " .vq-figure", (e) => {
        e.scrollIntoView({ block: "start" });
        return e.id;
      }) + "p" + index;
      const { area } = await cursorsDrawn(page, plot);
      const across = (f) => area.left + f * (area.right - area.left);
      const up = (f) => area.bottom - f * (area.bottom - area.top);
      await dragCursor(page, plot, area, "c0x", across(first));
      await dragCursor(page, plot, area, "c1x", across(second));
      await dragCursor(page, plot, area, "c0y", up(low));
      await dragCursor(page, plot, area, "c1y", up(high));
      await settled(page);
      return cursorsDrawn(page, plot);
    }
    if (word === "single") {
      const view = await page.$eval(shownView + " input[id$=single]", (e) => e.id.replace(/single$/, ""));
      await page.click("label[for=\"" + view + "single\"]");
      await page.waitForFunction((id) => Number(document.getElementById(id + "progress").value) === 100 &&
                                   !document.getElementById(id + "single").checked, view, { timeout: TIMEOUT });
      await settled(page);
      return { done: true };
    }
    if (word === "pick" || word === "rename") {
      const [row, ...name] = decodeURIComponent(argument).split("=");
      const field = page.getByRole("grid", { name: "Recorded sweeps" }).getByRole("row").nth(Number(row))
        .getByRole("textbox", { name: "Name" });
      if (word === "pick") {
        await field.click();
      } else {
        await field.fill(name.join("="));
        await field.press("Tab");
      }
      await settled(page);
      return { done: true };
    }
    if (word === "shot" || word === "plotshot") {
      // The save table in sight, where the panel scrolls, or the plot.
      await page.evaluate(([v, plot]) => {
        const shown = document.querySelector(v + (plot ? " .vq-figure" : " [id$=savepath]"));
        if (shown) shown.scrollIntoView({ block: plot ? "start" : "center" });
      }, [shownView, word === "plotshot"]);
      const file = path.join(shots, argument + ".png");
      await page.screenshot({ path: file });
      return { screenshot: file };
    }
    throw new Error("unknown request " + word);
  });
  return { done: true };
}));
