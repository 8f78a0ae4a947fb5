// The shipped page on a real session: one new browser context per case.
// Arguments: base URL, folder for failure evidence, case, the case's JSON
// argument. Prints one JSON line of what the page showed.
//   start:  {"freq": text, "nodes": text}
//           - opens "/", starts the device from the session dialog, waits until
//           the Lock-in view's oscillator field shows the device's value,
//           then types `freq` into it and `nodes` into the recorded-nodes
//           field and waits until the session has taken both; also the
//           plots' button icons after the start and those fetched after
//           the click
//   follow: {"target": number} - starts
//           the device, prints the line "ready" and waits until the field
//           shows `target`, which another client sets on the device
//   tabs:   {} - two tabs of one browser, then the first is reloaded
//   saveerror: {"nodes": text, "delimiter": text} - starts the
//           device, records `nodes` as CSV with the delimiter (by default
//           empty) and waits until the page shows the message
//   record: {"nodes": text} - starts the device, records `nodes` as MAT
//           until "Bytes" shows a written file, then stops; reports the
//           Recording bar as a user sees it
//   layout: {"settings": name} - starts the
//           device, then loads the user-interface part of the settings file
//           `settings` (it sets the file format to 1); reports the footer and
//           the side bar as the page has them after the start and after the
//           load
"use strict";
const { inContext, run, state, polling, settled, type } = require("./kit.js");

const [base, evidence, which, argument] = process.argv.slice(2);
const input = JSON.parse(argument);
const TIMEOUT = 60000;

async function openSession(page) {
  await page.goto(base + "/");
  return polling(page);
}

// The session dialog as a user meets it: it lists the data server's
// devices and picks the connected one; the user starts with the default
// settings. The oscillator field is bound to the device and shows its value
// then.
// The oscillator field of the Lock-in view the default layout opens.
const FREQ = "#mainframe input[data-vqpath=\"/dev0/oscs/0/freq\"]";
// The frequency as the server sent it (the field shows it with its unit).
const sentNumber = (f) => (f.hasAttribute("data-vqraw") ? f.getAttribute("data-vqraw") : f.value);

async function startDevice(page) {
  const before = await page.evaluate((s) => document.querySelectorAll(s).length, FREQ);
  const listed = await page.waitForFunction(() => {
    const row = document.querySelector("#dialogDevicesBody tr.ui-selected");
    const start = document.getElementById("seshstartdefault");
    return row && start && !start.disabled && start.getAttribute("readonly") !== "readonly" &&
      row.children[1].textContent;
  }, null, { timeout: TIMEOUT }).then((h) => h.jsonValue());
  const clickedAt = await page.evaluate(() => performance.now());
  await page.click("#seshstartdefault");
  // The start is over when the dialog closes: the layout's tabs are all in
  // place then, and a field typed into is not rewritten under the typing.
  await page.waitForFunction((s) => {
    const field = document.querySelector(s);
    return field && field.value !== "" && !document.getElementById("vqsessionbox").open;
  }, FREQ, { timeout: TIMEOUT });
  await settled(page);
  const field = await page.$(FREQ);
  // The plots' button icons the start brought, and those fetched after the
  // click (a picture the page holds already is not fetched again).
  const icons = await page.evaluate((at) => ({
    plotIcons: document.querySelectorAll("#mainframe image.navbtn-image, #mainframe img.dragout").length,
    iconsFetchedAfterClick: performance.getEntriesByType("resource")
      .filter((r) => /\/icons\/plot\//.test(r.name) && r.startTime >= at).map((r) => r.name.replace(/^.*\//, "")),
  }), clickedAt);
  return Object.assign({ before, listed, bound: await field.getAttribute("data-vqpath"),
                         shown: await page.$eval(FREQ, sentNumber) }, icons);
}

async function startCase(page) {
  const opened = await openSession(page);
  const started = await startDevice(page);
  await type(page, FREQ, input.freq);
  await type(page, "#localstreamingnodes", input.nodes);
  const after = await state(page);
  return Object.assign(started, {
    token: opened.token, kind: after.kind, lost: after.lost, applyFailures: after.applyFailures,
    title: await page.title(),
    dialogs: await page.evaluate(() => document.querySelectorAll(".vq-session-dialog").length),
  });
}

async function followCase(page) {
  await openSession(page);
  await startDevice(page);
  process.stdout.write("ready\n");
  await page.waitForFunction(([s, v]) => Math.abs(Number(document.querySelector(s).getAttribute("data-vqraw")) - v) <=
                             1e-6 * v, [FREQ, input.target], { timeout: TIMEOUT });
  const after = await state(page);
  return { shown: await page.$eval(FREQ, sentNumber), lost: after.lost };
}

async function tabsCase(page, context) {
  const first = await openSession(page);
  const second = await context.newPage();
  const other = await openSession(second);
  await page.reload();
  const reloaded = await polling(page);
  await settled(page);
  await settled(second);
  const otherState = await state(second);
  return { first: first.token, second: other.token, reloaded: reloaded.token,
           kinds: [first.kind, other.kind, reloaded.kind], lost: [reloaded.lost, otherState.lost] };
}

async function saveErrorCase(page) {
  await openSession(page);
  await startDevice(page);
  await type(page, "#localbuffersize", "1");
  await type(page, "#localstreamingnodes", input.nodes);
  await page.selectOption("#localfileformat", "1");
  await settled(page);
  await type(page, "#localcsvdelimiter", input.delimiter || "");
  await page.check("#localstreaming");
  // The message area shows the message as text.
  await page.waitForFunction(() => document.getElementById("msgdialogtext").textContent !== "", null,
                             { timeout: TIMEOUT });
  await page.waitForFunction(() => !document.getElementById("localstreaming").checked, null,
                             { timeout: TIMEOUT });
  // The session goes on: a later value still reaches it.
  await type(page, "#localbuffersize", "2");
  const after = await state(page);
  const message = await page.evaluate(() => document.getElementById("msgdialogtext").textContent);
  return { message, lost: after.lost, token: after.token };
}

async function recordCase(page) {
  await openSession(page);
  await startDevice(page);
  await type(page, "#localbuffersize", "1");
  await type(page, "#localstreamingnodes", input.nodes);
  await page.check("#localstreaming");
  await page.waitForFunction(() => Number(document.getElementById("localstreamingbytes").value) > 0, null,
                             { timeout: TIMEOUT });
  await page.uncheck("#localstreaming");
  await settled(page);
  const bar = await page.evaluate(() => {
    const folder = document.getElementById("localstreamingfolder");
    return {
      folder: folder.value, tooltip: folder.title,
      // The field's visible part reaches the end of the path.
      showsEnd: folder.scrollLeft + folder.clientWidth >= folder.scrollWidth - 1,
      overflows: folder.scrollWidth > folder.clientWidth,
      bytes: document.getElementById("localstreamingbytes").value,
      indicator: document.getElementById("vqrecindicator").textContent,
    };
  });
  return Object.assign(bar, { token: (await state(page)).token });
}

// The footer and the side bar on the page: how many, whether they sit in
// the page root's element, what the side bar's port field shows, and the
// ids found more than once.
function pageParts() {
  const frame = document.getElementById("mainframe");
  const all = (selector) => Array.from(document.querySelectorAll(selector));
  const seen = {};
  all("[id]").forEach((e) => { seen[e.id] = (seen[e.id] || 0) + 1; });
  return {
    footers: all("#footer").length, footerContents: all(".vq-footer-content").length,
    sidebars: all(".vq-sidebar-content").length,
    inFrame: all("#footer, .vq-sidebar-content").every((e) => frame.contains(e)),
    port: (document.getElementById("sbdataserverport") || {}).value,
    duplicateIds: Object.keys(seen).filter((id) => seen[id] > 1),
  };
}

async function layoutCase(page) {
  await openSession(page);
  await startDevice(page);
  await page.waitForFunction(() => document.querySelector("#footer .vq-footer-content") !== null, null,
                             { timeout: TIMEOUT });
  await settled(page);
  const started = await page.evaluate(pageParts);
  // A load rewrites the whole page root: its element is a new one then.
  await page.evaluate((name) => {
    window.vqFrameBefore = document.getElementById("mainframe");
    window.vq.transport.set("/local/settingsdevice", "bool", "0");
    window.vq.transport.set("/local/settingsui", "bool", "1");
    window.vq.transport.set("/local/settingsfile", "string", name);
    window.vq.transport.set("/local/settingsload", "bool", "1");
  }, input.settings);
  await page.waitForFunction(() => document.getElementById("mainframe") !== window.vqFrameBefore &&
                             document.getElementById("localfileformat").value === "1", null, { timeout: TIMEOUT });
  await settled(page);
  const loaded = await page.evaluate(pageParts);
  const after = await state(page);
  return { started, loaded, lost: after.lost };
}

const cases = { start: startCase, follow: followCase, tabs: tabsCase, saveerror: saveErrorCase, record: recordCase,
                layout: layoutCase };
run((browser) => inContext(browser, evidence, "live-page-" + which, cases[which]));
