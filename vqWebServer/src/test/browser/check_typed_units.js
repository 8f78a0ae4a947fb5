// A field's unit changes while the user types into it: the shipped PID and
// modulation panels in a bare page with the value, entry and reply scripts,
// their values and units shown through the reply script as the session's
// replies show them. For each case the field shows its value, the user
// clicks into it and types, and a reply changes the unit the field takes
// (a choice of the panel, or the unit the session names); then the user
// leaves the field and the unit changes once more. Arguments: the resource
// folder, a folder for failure evidence. Prints one JSON line: for each
// case what the field showed before, while typing after the unit changed,
// and after it was left and the unit changed again; and what a field without
// a unit shows for each double of READABLE.
"use strict";
const fs = require("fs");
const path = require("path");
const { inContext, run } = require("./kit.js");

const [resources, evidence] = process.argv.slice(2);
const SCRIPTS = ["vqmodules.js", "vqunits.js", "vqvalues.js", "vqentries.js", "vqreplyparser.js",
                 "vqcanvasblocks.js", "vqreplies.js"];

// (panel, the field, its value, what the user types, the replies that
// change its unit: first, while typing, then after the field was left).
const CASES = [
  { name: "a unit chosen in the panel", panel: "mod.html", field: "m0carriertc", value: "0.01", typed: "25m",
    first: [["m0tcbw", "int", "0"]], typing: [["m0tcbw", "int", "1"]], left: [["m0tcbw", "int", "2"]] },
  { name: "a unit the session names", panel: "pid.html", field: "m0d", value: "0.002", typed: "5m",
    first: [["m0dunit", "string", "s"]], typing: [["m0dunit", "string", "V"]], left: [["m0dunit", "string", "A"]] },
];

// Doubles as the session writes them ("%.17g"), shown in a field without a
// unit.
const READABLE = ["0.59999999999999998", "0.30000000000000004", "1.0000000000000001e-15", "9.2233720368547758e+18",
                  "9223372036854775807", "123456.789", "-0.59999999999999998", "999999995904", "-999999995904"];

function pageText(panel) {
  const text = fs.readFileSync(path.join(resources, panel), "utf8").replace(/^<\?xml[^>]*\?>/, "")
    .replace(/\$tab\$/g, "m0").replace(/\$device\$/g, "dev0");
  const css = fs.readFileSync(path.join(resources, "css", "vqview.css"), "utf8");
  return "<!DOCTYPE html><html><head><style>" + css + "</style></head><body>" + text +
    '<button id="elsewhere" type="button">elsewhere</button></body></html>';
}

// A reply of the session that writes each [id, type, text].
function reply(page, writes) {
  return page.evaluate((list) => {
    const escape = (s) => s.replace(/&/g, "&amp;").replace(/</g, "&lt;");
    window.vq.replies.applyReply("<vq>" + list.map(([id, type, text]) =>
      '<data childid="' + id + '" type="' + type + '">' + escape(text) + "</data>").join("") + "</vq>");
  }, writes);
}

async function typedUnits(page) {
  const results = {};
  for (const c of CASES) {
    await page.setContent(pageText(c.panel));
    for (const name of SCRIPTS) {
      await page.addScriptTag({ content: fs.readFileSync(path.join(resources, "js", name), "utf8") });
    }
    // What the page's transport does with the user's typing, which the bare
    // page has not: it tells the entries.
    await page.evaluate(() => document.addEventListener("input", (e) => window.vq.entries.input(e.target), true));
    const value = () => page.evaluate((id) => document.getElementById(id).value, c.field);
    await reply(page, c.first.concat([[c.field, "double", c.value]]));
    const shown = { before: await value() };
    await page.click("#" + c.field);
    await page.keyboard.press("Control+A");
    await page.keyboard.type(c.typed);
    await reply(page, c.typing);
    shown.typing = await value();
    await page.click("#elsewhere");
    await reply(page, c.left);
    shown.left = await value();
    results[c.name] = shown;
  }
  // A double a field without a unit shows, as the session writes it.
  await page.setContent(pageText("pid.html"));
  for (const name of SCRIPTS) {
    await page.addScriptTag({ content: fs.readFileSync(path.join(resources, "js", name), "utf8") });
  }
  results.readable = {};
  for (const text of READABLE) {
    await reply(page, [["m0dunit", "string", ""], ["m0d", "double", text]]);
    results.readable[text] = await page.evaluate(() => document.getElementById("m0d").value);
  }
  return results;
}

run((browser) => inContext(browser, evidence, "typed-units", typedUnits));
