// The scope panel's live read-out (its shot count) as the page shows it 30
// times a second: the shipped panel with the page's style sheets and the
// value script in a bare page, the count shown through the script as a
// reply shows it, traced meanwhile. Arguments: the resource folder, a folder
// for failure evidence. Prints one JSON line: the layouts and their dirty
// objects, the elements whose style was recalculated, whether the count kept
// its text node, and what the read-out shows at the end; then what it shows
// while its panel is hidden and in the frame that shows the panel again.
"use strict";
const fs = require("fs");
const path = require("path");
const { inContext, run } = require("./kit.js");

const [resources, evidence] = process.argv.slice(2);
const SHEETS = ["vqpage.css", "vqplot.css", "vqlayout.css", "vqdialog.css", "vqview.css", "vqshell.css"];
const SCRIPTS = ["vqmodules.js", "vqunits.js", "vqvalues.js"];
const UPDATES = 45;

function pageText() {
  const panel = fs.readFileSync(path.join(resources, "scope.html"), "utf8").replace(/^<\?xml[^>]*\?>/, "")
    .replace(/\$tab\$/g, "s0").replace(/\$device\$/g, "dev0");
  const css = SHEETS.map((name) => fs.readFileSync(path.join(resources, "css", name), "utf8")).join("\n");
  return "<!DOCTYPE html><html><head><style>" + css + "</style></head><body>" +
    '<div style="display: flex; height: 760px">' + panel + "</div></body></html>";
}

async function readout(page) {
  await page.setContent(pageText());
  for (const name of SCRIPTS) {
    await page.addScriptTag({ content: fs.readFileSync(path.join(resources, "js", name), "utf8") });
  }
  const show = (n) => page.evaluate((text) => {
    window.vq.values.showField(document.getElementById("s0triggercount"), "int", text);
  }, String(n));
  await show(1);
  await page.evaluate(() => { window.firstText = document.getElementById("s0triggercount").firstChild; });
  const cdp = await page.context().newCDPSession(page);
  const events = [];
  cdp.on("Tracing.dataCollected", (e) => events.push(...e.value));
  const complete = new Promise((resolve) => cdp.once("Tracing.tracingComplete", resolve));
  await cdp.send("Tracing.start", { categories: "devtools.timeline,disabled-by-default-devtools.timeline",
                                    transferMode: "ReportEvents" });
  // Each count drawn before the next, as the replies come.
  await page.evaluate((updates) => new Promise((resolve) => {
    let n = 1;
    (function next() {
      window.vq.values.showField(document.getElementById("s0triggercount"), "int", String(++n * 997));
      if (n > updates) resolve();
      else setTimeout(() => requestAnimationFrame(next), 20);
    })();
  }), UPDATES);
  await cdp.send("Tracing.end");
  await complete;
  const layouts = events.filter((e) => e.name === "Layout" && e.ph === "X" && e.args.beginData)
    .map((e) => ({ dirty: e.args.beginData.dirtyObjects, partial: !!e.args.beginData.partialLayout }));
  const styles = events.filter((e) => e.name === "UpdateLayoutTree" && e.ph === "X")
    .reduce((sum, e) => sum + ((e.args.elementCount) || 0), 0);
  const end = await page.evaluate(() => {
    const span = document.getElementById("s0triggercount");
    return { text: span.textContent, keptNode: span.firstChild === window.firstText,
             rowShown: span.closest("tr").getBoundingClientRect().height > 0 };
  });
  // The panel hidden (its tab not shown), counts shown meanwhile, then shown
  // again: what the count holds while hidden, and in the frame that shows
  // it again (read by an observer of its box's size, as that frame is
  // drawn).
  const again = await page.evaluate(() => new Promise((resolve) => {
    const span = document.getElementById("s0triggercount");
    const panel = document.body.firstElementChild;
    const frames = (n) => new Promise((r) => (function next(k) {
      if (k === 0) r(); else requestAnimationFrame(() => setTimeout(() => next(k - 1), 0));
    })(n));
    panel.style.display = "none";
    frames(2).then(() => {
      for (let n = 1; n <= 5; ++n) window.vq.values.showField(span, "int", String(777000 + n));
      const hidden = span.textContent;
      new ResizeObserver((entries) => {
        if (entries[0].contentRect.height > 0) resolve({ hidden, shownAgain: span.textContent });
      }).observe(span.parentNode);
      frames(1).then(() => { panel.style.display = ""; });
    });
  }));
  return { layouts: layouts.length, wholeLayouts: layouts.filter((l) => !l.partial).length,
           mostDirty: Math.max(0, ...layouts.map((l) => l.dirty)), styledElements: styles, ...end, ...again };
}

run((browser) => inContext(browser, evidence, "readout", readout));
