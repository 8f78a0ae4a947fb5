// What the page says, read as a user reads it: every view of a saved
// layout in turn, with what a user opens there, and what the page shows
// over or beside its views. In each, the visible texts (SVG text and tool
// tips too), the values of its fields, the options of its lists, its
// titles and labels and the accessible names Chromium gives its controls
// are searched for text that is markup or escaped once too often: a
// character reference or an entity written out ("&#178;", "&amp;"), or a
// tag. Arguments: base URL, evidence folder, settings file with the layout
// (one row, the views as its tabs), the device's interface. Prints one JSON
// line: the views visited (name, screenshot), the findings (where, what
// kind of text, the text) and, for the scope, the overview strip of its
// zoomed plot (each base line's stroke).
"use strict";
const fs = require("fs");
const path = require("path");
const { OPENED, clickTab, inContext, run, settled, startedSession } = require("./kit.js");

const [base, evidence, layout, deviceInterface] = process.argv.slice(2);
const shots = path.join(evidence, "texts");
const TIMEOUT = 60000;

// In the page: the findings of `root` (a selector; the whole page when
// null). Only what is shown counts; a list's options count while the list
// does, as a click opens them.
function findIn(root) {
  const RAW = /&(#x?[0-9a-f]*;?|amp;|lt;|gt;|quot;|apos;|nbsp;)|<\/?[a-z][\w:-]*(\s[^<>]*)?\/?>/i;
  const top = root ? document.querySelector(root) : document.documentElement;
  const found = [];
  if (!top) return found;
  const shown = (e) => {
    for (let a = e; a; a = a.parentElement) {
      if (a.hidden || (a.localName === "dialog" && !a.open)) return false;
    }
    const s = getComputedStyle(e);
    return e.getClientRects().length > 0 && s.visibility !== "hidden" && s.display !== "none";
  };
  const where = (e) => {
    const steps = [];
    for (let a = e; a && a !== document.documentElement && steps.length < 4; a = a.parentElement) {
      steps.unshift(a.id ? "#" + a.id : a.localName + (a.classList.length ? "." + a.classList[0] : ""));
      if (a.id) break;
    }
    return steps.join(" > ");
  };
  const look = (e, kind, text) => {
    if (text && RAW.test(text)) found.push({ where: where(e), kind, text: text.slice(0, 200) });
  };
  const walker = document.createTreeWalker(top, NodeFilter.SHOW_TEXT);
  for (let node = walker.nextNode(); node; node = walker.nextNode()) {
    const parent = node.parentElement;
    if (!parent || ["script", "style", "noscript"].includes(parent.localName)) continue;
    // An SVG title is the tool tip of the shape it stands in.
    const owner = parent.localName === "title" && parent.namespaceURI === "http://www.w3.org/2000/svg"
      ? parent.parentElement : parent;
    if (owner && parent.localName !== "option" && shown(owner)) {
      look(parent, parent.localName === "title" ? "tool tip" : "text", node.data);
    }
  }
  for (const e of top.querySelectorAll("*")) {
    if (!shown(e)) continue;
    if ((e.localName === "input" && e.type !== "hidden") || e.localName === "textarea") look(e, "value", e.value);
    if (e.localName === "select") {
      for (const o of e.options) look(e, "option", o.textContent);
    }
    for (const name of ["title", "aria-label", "aria-description", "aria-valuetext", "placeholder", "alt"]) {
      look(e, name, e.getAttribute(name));
    }
  }
  return found;
}

// The accessible names and texts Chromium gives what `selector` holds, as
// lines of its tree, searched the same way.
async function namesIn(page, selector) {
  const RAW = /&(#x?[0-9a-f]*;?|amp;|lt;|gt;|quot;|apos;|nbsp;)|<\/?[a-z][\w:-]*(\s[^<>]*)?\/?>/i;
  const tree = await page.locator(selector).first().ariaSnapshot({ timeout: TIMEOUT });
  return tree.split("\n").filter((line) => RAW.test(line))
    .map((line) => ({ where: selector, kind: "accessible name", text: line.trim().slice(0, 200) }));
}

async function findings(page, selector) {
  return (await page.evaluate(findIn, selector)).concat(await namesIn(page, selector || "body"));
}


const VIEW = ".tab-content.show .vq-view";
// The choices that change what unit a view's plot shows, in turn, where the
// view has them (by id after the tab's id): the spectrum, its power and its
// spectral density.
const UNIT_CHOICES = [
  { suffix: "scopemode", value: "1", said: "Mode Spectrum (FFT)" },
  { suffix: "power", said: "Power on" },
  { suffix: "normalize", said: "Spectral density on" },
];

// Shows the i-th tab, as a click on its name does, once its fields have
// their values.
async function showTab(page, index) {
  await clickTab(page, index);
  await page.waitForFunction((i) => {
    const frame = document.getElementById(document.querySelectorAll("ul.tab > li.tabbtn")[i].id + "f");
    const panel = frame && frame.classList.contains("show") && frame.querySelector(".vq-view > .vq-figure-controls");
    return panel && panel.getBoundingClientRect().width > 0;
  }, index, { timeout: TIMEOUT });
  await settled(page);
  await settled(page);
}

// What a user opens in a view before reading it: the plot math's rows (all
// of them) and its link, the signal groups of every signal the view can
// add (so that each kind of group shows its name).
async function openPanels(page) {
  const tab = await page.evaluate((v) => {
    const figure = document.querySelector(v + " > [data-vqconfig]");
    return figure ? figure.id : null;
  }, VIEW);
  const has = (selector) => page.evaluate((s) => document.querySelector(s) !== null, VIEW + " " + selector);
  if (await has("select[id$=signaltoadd]")) {
    const options = await page.$eval(VIEW + " select[id$=signaltoadd]", (s) => Array.from(s.options).map((o) => o.value));
    for (const value of options.slice(0, 12)) {
      await page.selectOption(VIEW + " select[id$=signaltoadd]", { value });
      const add = page.locator(VIEW).getByRole("button", { name: "Add signal", exact: true });
      if (await add.count()) await add.first().click();
      await settled(page);
    }
  }
  if (await has("button[id$=pmathaddall]")) {
    await page.click(VIEW + " button[id$=pmathaddall]");
    await page.click(VIEW + " button[id$=pmathnetlink]");
    await page.waitForFunction((v) => {
      const link = document.querySelector(v + " [id$=pmathlink]");
      return link && link.value !== "";
    }, VIEW, { timeout: TIMEOUT });
    await settled(page);
  }
  return tab;
}

// A picture of what lies round the element of `selector`, if shown: the
// table row it stands in, scrolled into sight.
async function clipOf(page, selector, file) {
  const box = await page.evaluate((s) => {
    const e = document.querySelector(s);
    if (!e || e.getClientRects().length === 0) return null;
    const around = e.closest("tr") || e;
    around.scrollIntoView({ block: "center" });
    const b = around.getBoundingClientRect();
    return { x: Math.max(0, b.left - 10), y: Math.max(0, b.top - 10), width: b.width + 20, height: b.height + 20 };
  }, selector);
  if (box) await page.screenshot({ path: file, clip: box });
}

// Zooms the shown view's plot into its time axis by the axis's "Zoom in"
// button (the lower of the two), and answers how the overview strip over
// it is drawn: each base line (the strip's path beside its tick marks) with
// its stroke.
async function zoomedStrip(page) {
  const buttons = page.locator(VIEW + " rect[role=button][aria-label='Zoom in']");
  const tops = await buttons.evaluateAll((all) => all.map((b) => b.getBoundingClientRect().top));
  if (!tops.length) return { error: "no Zoom in button" };
  await buttons.nth(tops.indexOf(Math.max(...tops))).click();
  // The strip's base line: a horizontal segment as wide as most of the
  // plot, beside the strip's tick marks, with no class but its own.
  await page.evaluate(() => {
    window.vqStripBaseLines = (v) => Array.from(document.querySelectorAll(v + " svg path")).filter((p) => {
      if (p.classList.length && !p.classList.contains("outline")) return false;
      const m = /^M(-?[\d.]+),(-?[\d.]+)L(-?[\d.]+),(-?[\d.]+)$/.exec(p.getAttribute("d") || "");
      return m !== null && m[2] === m[4] && Math.abs(m[3] - m[1]) > 200 &&
        p.parentElement.querySelector(":scope > path.sticks, :scope > path.mticks") !== null;
    });
  });
  await page.waitForFunction((v) => window.vqStripBaseLines(v).length > 0, VIEW, { timeout: 30000 })
    .then(() => settled(page)).catch(() => {});
  const strip = await page.evaluate((v) => {
    const line = window.vqStripBaseLines(v)[0];
    const box = line ? line.parentElement.getBoundingClientRect() : null;
    return box && { x: Math.max(0, box.left - 20), y: Math.max(0, box.top - 10), width: box.width + 40, height: 50 };
  }, VIEW);
  if (strip) await page.screenshot({ path: path.join(shots, "strip.png"), clip: strip });
  return page.evaluate((v) => window.vqStripBaseLines(v).map((p) => ({
    parent: p.parentElement.id, d: p.getAttribute("d"), stroke: getComputedStyle(p).stroke,
    width: getComputedStyle(p).strokeWidth })), VIEW);
}

run((browser) => inContext(browser, evidence, "texts", async (page) => {
  await page.setViewportSize({ width: 1600, height: 1000 });
  await startedSession(page, base, layout, deviceInterface, TIMEOUT);
  fs.mkdirSync(shots, { recursive: true });
  const result = { views: [], findings: [], strip: null };
  const keep = (place, found) => result.findings.push(...found.map((f) => Object.assign({ place }, f)));
  keep("page", await findings(page, null));
  for (const opened of OPENED) {
    await page.click(opened.open);
    await page.waitForFunction(opened.shown, null, { timeout: TIMEOUT });
    keep(opened.part, await findings(page, opened.selector));
    await page.screenshot({ path: path.join(shots, opened.part.replace(/\W+/g, "_") + ".png") });
    await page.click(opened.close);
    await page.waitForFunction((s) => {
      const e = document.querySelector(s);
      return e.localName === "dialog" ? !e.open : e.hidden;
    }, opened.selector, { timeout: TIMEOUT });
  }
  const names = await page.$$eval("ul.tab > li.tabbtn", (tabs) => tabs.map((t) => t.textContent.trim()));
  for (let i = 0; i < names.length; ++i) {
    if (!await page.$$eval("ul.tab > li.tabbtn", (tabs, k) => tabs[k].getClientRects().length > 0, i)) continue;
    await showTab(page, i);
    const tab = await openPanels(page);
    const name = names[i].replace(/\W+/g, "_") || "view" + i;
    const file = path.join(shots, i + "-" + name + ".png");
    await page.screenshot({ path: file });
    result.views.push({ name: names[i], tab, screenshot: file });
    keep(names[i] + " view", await findings(page, VIEW));
    await clipOf(page, VIEW + " [id$=pmathlink]", path.join(shots, i + "-" + name + "-link.png"));
    for (const choice of UNIT_CHOICES) {
      const selector = VIEW + " [id$=" + choice.suffix + "]";
      if (!await page.$(selector)) continue;
      if (choice.value !== undefined) {
        await page.selectOption(selector, { value: choice.value });
      } else if (!await page.$eval(selector, (e) => e.checked)) {
        await page.click(selector);
      }
      await settled(page);
      await settled(page);
      await page.screenshot({ path: path.join(shots, i + "-" + name + "-" + choice.suffix + ".png") });
      keep(names[i] + " view, " + choice.said, await findings(page, VIEW));
      await clipOf(page, VIEW + " [data-vqclass=grouptree]", path.join(shots, i + "-" + name + "-" + choice.suffix +
                                                                        "-groups.png"));
    }
    if (/^Scope/.test(names[i]) && result.strip === null) {
      result.strip = await zoomedStrip(page);
      await page.screenshot({ path: path.join(shots, i + "-" + name + "-zoomed.png") });
    }
  }
  return result;
}));
