// The boxcar tab check's driver: opens the real session's page in Chromium
// with the saved layout holding the boxcar tab, waits until the analyser's
// wave is drawn in the tab's plot, places the plot's two vertical cursors
// and presses the tab's button that copies them into the gate; prints what
// the page showed as one JSON line.
// Arguments: the web server's base URL, the evidence folder, the layout's
// settings name, the device's interface, the two cursor positions.
"use strict";
const kit = require("./kit.js");

const [base, evidence, layout, deviceInterface, cursor0, cursor1] = process.argv.slice(2);

async function check(page) {
  await kit.startSession(page, base, layout, deviceInterface);
  // The tab's id, from its copy button.
  const tab = await page.waitForFunction(() => {
    const button = document.querySelector("button[id$='copycursors']");
    return button && button.id.slice(0, -"copycursors".length);
  }, null, { timeout: 60000 }).then((h) => h.jsonValue());
  const plot = tab + "p0";
  // The analyser's wave, drawn with more than a few points.
  const points = await page.waitForFunction((id) => {
    const wave = document.querySelector("#" + id + " path.wave, #" + id + " polygon.wave");
    if (!wave) return false;
    const d = wave.getAttribute("d") || wave.getAttribute("points") || "";
    const count = (d.match(/-?[\d.]+[ ,]-?[\d.]+/g) || []).length;
    return count > 8 ? count : false;
  }, plot, { timeout: 60000 }).then((h) => h.jsonValue());
  const frequency = await page.waitForFunction((id) => {
    const shown = document.getElementById(id + "frequency");
    const value = shown ? parseFloat(shown.textContent) : NaN;
    return value > 0 ? shown.textContent : false;
  }, tab, { timeout: 30000 }).then((h) => h.jsonValue());

  await page.evaluate((a) => {
    vqTransport.set("/local/" + a.plot + "/cursor/vert/0", "double", a.cursor0);
    vqTransport.set("/local/" + a.plot + "/cursor/vert/1", "double", a.cursor1);
  }, { plot, cursor0, cursor1 });
  await kit.settled(page);
  await page.click("#" + tab + "copycursors");
  await kit.settled(page);
  // The gate's forms as the page shows them once the device has the copy.
  await page.waitForFunction((id) => parseFloat(document.getElementById(id + "samplewidth").value) > 1, tab,
                             { timeout: 30000 });
  return {
    tab,
    points,
    frequency,
    phaseWidth: await kit.fieldValue(page, tab + "phasewidth"),
    sampleWidth: await kit.fieldValue(page, tab + "samplewidth"),
  };
}

kit.run((browser) => kit.inContext(browser, evidence, "boxcar", check));
