// The device-session check: one new browser context per case, each a new
// session started on the page. Arguments: base URL, folder for failure
// evidence, case, the case's JSON argument. Prints one JSON line of what the
// page showed.
// Every case starts its session as "start" says: "form" types "device" and
// "interface" into the start form and starts; "auto" only opens the page,
// which the preferences' auto-start entry starts.
//   units:    {"start", "device", "interface", "bandwidth": text,
//              "unit": text} - starts the session, then
//              shows the output amplitude in dBm and types 0, shows it in
//              Vrms, switches the filter view to the 3 dB bandwidth and types
//              `bandwidth` into the first demodulator's field, and types
//              `unit` as the first signal input's unit
//   record:   {"start", "node": path, "seconds": number,
//              "csvSeconds": number, "delimiter": text} - records `node` for
//              `seconds` as MAT, then for `csvSeconds` as CSV
//   settings: {"start", "device", "interface", "name": text,
//              "changed": text} - saves the device's settings under `name`,
//              types `changed` as the output amplitude, and loads the file
//              again; reports the replies' cadence during the save
// Every case reports the footer after the start: its device times, as they
// came, and its indicators' states.
"use strict";
const { inContext, run, state, fieldValue, settled } = require("./kit.js");

const [base, evidence, which, argument] = process.argv.slice(2);
const input = JSON.parse(argument);
const TIMEOUT = 90000;

const text = (page, id) => page.evaluate((i) => document.getElementById(i).textContent, id);

// As the user types: the text, then leaving the field.
async function type(page, id, value) {
  await page.fill("#" + id, value);
  await page.press("#" + id, "Tab");
  await settled(page);
}

// A wait that says what it waited for when it times out.
async function waitFor(page, predicate, arg) {
  try {
    await page.waitForFunction(predicate, arg, { timeout: TIMEOUT });
  } catch (e) {
    throw new Error("waiting for " + predicate.toString() + " (" + JSON.stringify(arg) + "): " + e.message);
  }
}

// After each poll reply: the time and the texts of the `ids`, as shown.
function recordReplies(ids) {
  window.vqShown = [];
  const apply = window.vq.replies.applyReply;
  window.vq.replies.applyReply = function () {
    const result = apply.apply(this, arguments);
    window.vqShown.push([performance.now()].concat(ids.map((i) => {
      const element = document.getElementById(i);
      return element ? ("value" in element ? element.value : element.textContent) : null;
    })));
    return result;
  };
}

// Opens the page and starts the session from the form, or lets the
// preferences' auto-start entry start it; waits for the footer and the tab
// the start's settings bring.
async function startSession(page) {
  await page.goto(base + "/");
  await page.waitForFunction(() => window.vq.transport && window.vq.transport.state().polls >= 3, null,
                             { timeout: TIMEOUT });
  let before = null;
  if (input.start === "form") {
    before = await page.evaluate(() => ({ footers: document.querySelectorAll("#footer").length,
                                          tab: !!document.getElementById("amp") }));
    await type(page, "seshdevice", input.device);
    await type(page, "seshinterface", input.interface);
    await page.click("#start");
  }
  await waitFor(page, () => {
    const time = document.getElementById("ftdevicetime");
    return time && time.value !== "";
  });
  // The device time as it comes with the next replies.
  const times = [];
  while (times.length < 4) {
    const shown = await fieldValue(page, "ftdevicetime");
    if (times[times.length - 1] !== shown) times.push(shown);
    await page.waitForTimeout(150);
  }
  const indicators = {};
  for (const id of ["ftclkfail", "ftpackageloss", "ftsampleloss", "ftcalfail"]) {
    indicators[id] = await page.evaluate((i) => document.getElementById(i).getAttribute("data-selected"), id);
  }
  await waitFor(page, () => document.getElementById("amp") !== null);
  await settled(page);
  const chosen = await fieldValue(page, "seshdevice");
  return { before, chosen, times, indicators, footers: await page.evaluate(() => document.querySelectorAll("#footer").length),
           footerDevice: await page.evaluate(() => document.querySelector("#footer .vq-footer-device").textContent) };
}

async function unitsCase(page) {
  const started = await startSession(page);
  const result = { started };
  // Output amplitude: 0 dBm typed, then shown in Vrms.
  await type(page, "ampsel", "2");
  await waitFor(page, () => document.getElementById("ampunit").textContent === "dBm");
  await type(page, "amp", "0");
  result.dBm = await fieldValue(page, "amp");
  await type(page, "ampsel", "1");
  await waitFor(page, () => document.getElementById("ampunit").textContent === "Vrms");
  await waitFor(page, () => Math.abs(Number(document.getElementById("amp").value) - 0.2236) < 1e-3);
  result.vrms = await fieldValue(page, "amp");
  // Filters: time constants first, then the 3 dB bandwidths.
  await waitFor(page, () => document.getElementById("filter0").value !== "");
  result.timeConstants = [await fieldValue(page, "filter0"), await fieldValue(page, "filter1")];
  await type(page, "tcbwsel", "2");
  await waitFor(page, (tc) => document.getElementById("filter0").value !== tc, result.timeConstants[0]);
  await settled(page);
  result.bandwidths = [await fieldValue(page, "filter0"), await fieldValue(page, "filter1")];
  await type(page, "filter0", input.bandwidth);
  await settled(page);
  result.typedBandwidth = await fieldValue(page, "filter0");
  // The unit-change pulse, reply by reply.
  await page.evaluate(recordReplies, ["unitchange"]);
  await type(page, "siginunit", input.unit);
  for (let i = 0; i < 3; ++i) await settled(page);
  result.unitchange = await page.evaluate(() => window.vqShown.map((entry) => entry[1]));
  result.siginunit = await fieldValue(page, "siginunit");
  return result;
}

async function recordCase(page) {
  const started = await startSession(page);
  await type(page, "buffersize", "1");
  await type(page, "streamingnodes", input.node);
  const recordings = [];
  for (const [format, seconds] of [["0", input.seconds], ["1", input.csvSeconds]]) {
    await type(page, "fileformat", format);
    if (format === "1") await type(page, "csvdelimiter", input.delimiter);
    const on = performance.now();
    await type(page, "streaming", "1");
    await page.waitForTimeout(seconds * 1000);
    await type(page, "streaming", "0");
    const off = performance.now();
    // Each recording has a folder of its own: the one shown moves on from
    // the one before.
    const before = recordings.length > 0 ? recordings[recordings.length - 1].folder : "";
    await waitFor(page, (b) => {
      const shown = document.getElementById("streamingfolder").textContent;
      return shown !== "" && shown !== b;
    }, before);
    recordings.push({ format, ms: off - on, folder: await text(page, "streamingfolder") });
  }
  return { started, recordings };
}

async function settingsCase(page) {
  const started = await startSession(page);
  await type(page, "ampsel", "0");
  await waitFor(page, () => document.getElementById("ampunit").textContent === "Vpk");
  const saved = await fieldValue(page, "amp");
  await type(page, "settingsfile", input.name);
  await type(page, "settingsdevice", "1");
  await type(page, "settingsui", "0");
  // The replies' cadence while the save runs.
  await page.evaluate(recordReplies, ["settingssavetext"]);
  await type(page, "settingssave", "1");
  await waitFor(page, () => window.vqShown.some((entry) => entry[1] === "Saving"));
  await waitFor(page, () => document.getElementById("settingssavetext").textContent === "Save");
  const saving = await page.evaluate(() => {
    const shown = window.vqShown;
    const first = shown.findIndex((entry) => entry[1] === "Saving");
    let last = first;
    while (last + 1 < shown.length && shown[last + 1][1] === "Saving") ++last;
    let gap = 0;
    for (let i = Math.max(first, 1); i <= last + 1 && i < shown.length; ++i) gap = Math.max(gap, shown[i][0] - shown[i - 1][0]);
    return { ms: shown[Math.min(last + 1, shown.length - 1)][0] - shown[first][0], replies: last - first + 1,
             longestGapMs: gap };
  });
  await type(page, "amp", input.changed);
  await waitFor(page, (v) => Math.abs(Number(document.getElementById("amp").value) - Number(v)) < 1e-9,
                input.changed);
  const changed = await fieldValue(page, "amp");
  await type(page, "settingsload", "1");
  await waitFor(page, (v) => Math.abs(Number(document.getElementById("amp").value) - Number(v)) < 1e-9, saved);
  await waitFor(page, () => document.getElementById("settingsloadtext").textContent === "Load");
  return { started, saved, changed, restored: await fieldValue(page, "amp"), saving };
}

const cases = { units: unitsCase, record: recordCase, settings: settingsCase };
run((browser) => inContext(browser, evidence, "devicesession-" + which, cases[which]));
