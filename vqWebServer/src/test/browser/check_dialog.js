// The session dialog of the shipped page in a real browser session.
// Arguments: base URL, folder for failure evidence, case.
//   toggle: waits until the dialog lists dev0 as connected, clicks its
//           toggle and waits until the list shows it disconnected, then
//           clicks it again (as often as the data server refuses, up to
//           90 s) until the list shows it connected
//   lost:   starts a session on the device the dialog picks, prints the line
//           "ready" and waits until the session ends
//   return: waits until "Start with default settings" can be clicked,
//           prints the line "ready" while the test takes the device (or its
//           data server) away and brings it back, writing the file named by
//           the fourth argument once the data server lists the device again
//           (with a fifth argument, the page is opened only once the test
//           has written that file, while the device is away); answers when
//           (ms since the epoch) that file came and when the button could
//           be clicked again
//   reload: picks the settings row named by the fourth argument, starts
//           with its UI settings, reloads the page, and starts again with
//           the UI settings of whichever row the dialog then shows picked;
//           answers, for each start, the row shown picked before the click
//           and the views of the layout it brought
//   settings: in the settings row named by the fourth argument, marks the
//           file a favourite by its star and types a comment, both by
//           keyboard, then sorts the list by its "Name" header (Enter on
//           it, twice); answers the rows (name, star, comment) before and
//           after, and their order after each sort
//   refusals: for each argument from the fourth on, "<device>/<interface>",
//           that pick held by the session and "Start with default settings"
//           clicked; answers the dialog's message once each start was refused
// Prints one JSON line of what the page showed.
"use strict";
const kit = require("./kit.js");
const { inContext, run } = kit;

const [base, evidence, which = "toggle", back, away] = process.argv.slice(2);

async function waitForFile(file) {
  const fs = require("fs");
  const until = Date.now() + 120000;
  while (!fs.existsSync(file)) {
    if (Date.now() > until) throw new Error("no " + file);
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
}
const TIMEOUT = 60000;

// The toggle of the dev0 row and whether it shows the device connected.
const dev0 = (page) => page.evaluate(() => {
  const rows = Array.from(document.querySelectorAll("#dialogDevicesBody tr"))
    .filter((tr) => tr.children[1] && tr.children[1].textContent.toLowerCase() === "dev0");
  const on = rows.find((tr) => tr.querySelector("a[data-action=deviceconnect]").getAttribute("data-vqchecked") === "true");
  return rows.length ? { row: (on || rows[0]).id, connected: Boolean(on), rows: rows.length } : null;
});

async function waitForDev0(page, connected) {
  await page.waitForFunction((want) => {
    const rows = Array.from(document.querySelectorAll("#dialogDevicesBody tr"))
      .filter((tr) => tr.children[1] && tr.children[1].textContent.toLowerCase() === "dev0");
    return rows.length > 0 && rows.some((tr) =>
      tr.querySelector("a[data-action=deviceconnect]").getAttribute("data-vqchecked") === "true") === want;
  }, connected, { timeout: TIMEOUT });
  return dev0(page);
}

const toggle = (page, row) => page.click("#" + row + " a[data-action=deviceconnect]");

async function toggleCase(page) {
  await page.goto(base + "/");
  const listed = await waitForDev0(page, true);
  await toggle(page, listed.row);
  const off = await waitForDev0(page, false);
  const until = Date.now() + 90000;
  let clicks = 0;
  let on = await dev0(page);
  while (!on.connected && Date.now() < until) {
    await toggle(page, on.row);
    ++clicks;
    await page.waitForTimeout(3000);
    on = await dev0(page);
  }
  return { listed, off, on, clicks, lost: (await page.evaluate(() => window.vq.transport.state())).lost };
}

async function lostCase(page) {
  await page.goto(base + "/");
  await page.waitForSelector("#dialogDevicesBody tr.ui-selected", { timeout: TIMEOUT });
  await page.click("#seshstartdefault");
  // Started: the dialog closed over the default layout's Lock-in view.
  await page.waitForFunction(() => !document.getElementById("vqsessionbox").open &&
                             document.querySelector("#mainframe input[data-vqpath=\"/dev0/oscs/0/freq\"]") !== null,
                             null, { timeout: TIMEOUT });
  process.stdout.write("ready\n");
  await page.waitForFunction(() => window.vq.transport.state().lost !== "", null, { timeout: 90000 });
  return { lost: (await page.evaluate(() => window.vq.transport.state())).lost,
           banner: await page.evaluate(() => (document.getElementById("vqsessionlost") || {}).textContent || "") };
}

// The settings rows as the dialog shows them: name and whether picked.
const settingsRows = (page) => page.$$eval("#dialogSettingsBody tr", (rows) => rows.map((tr) => ({
  name: tr.querySelector("label.fname").textContent, picked: tr.classList.contains("ui-selected") })));

const pickedRow = async (page) => (await settingsRows(page)).filter((r) => r.picked).map((r) => r.name);

// The names of the views the running layout shows, once the dialog closed.
async function startedViews(page) {
  await page.waitForFunction(() => !document.getElementById("vqsessionbox").open &&
                             document.querySelectorAll("ul.tab > li.tabselect").length > 0,
                             null, { timeout: TIMEOUT });
  return page.$$eval("ul.tab > li.tabselect", (tabs) => tabs.map((t) => t.textContent.trim()));
}

async function openDialogWithRows(page) {
  await page.waitForSelector("#dialogDevicesBody tr.ui-selected", { timeout: TIMEOUT });
  await page.waitForSelector("#dialogSettingsBody tr.ui-selected", { timeout: TIMEOUT });
}

async function reloadCase(page) {
  const wanted = process.argv[5];
  await page.goto(base + "/");
  await openDialogWithRows(page);
  const listed = await settingsRows(page);
  const row = await page.$$eval("#dialogSettingsBody tr", (rows, name) =>
    rows.find((tr) => tr.querySelector("label.fname").textContent === name).id, wanted);
  await page.click("#" + row + " label.fname");
  await page.waitForFunction((id) => document.getElementById(id).classList.contains("ui-selected"), row,
                             { timeout: TIMEOUT });
  const firstPicked = await pickedRow(page);
  await page.click("#seshstartui");
  const firstViews = await startedViews(page);
  await page.reload();
  await openDialogWithRows(page);
  const againListed = await settingsRows(page);
  await page.click("#seshstartui");
  const againViews = await startedViews(page);
  return { listed, first: { picked: firstPicked, views: firstViews },
           again: { listed: againListed, picked: againListed.filter((r) => r.picked).map((r) => r.name),
                    views: againViews } };
}

async function returnCase(page) {
  const enabled = () => page.evaluate(() => !document.getElementById("seshstartdefault").disabled);
  if (!away) {
    await page.goto(base + "/");
    await page.waitForSelector("#dialogDevicesBody tr.ui-selected", { timeout: TIMEOUT });
    await page.waitForFunction(() => !document.getElementById("seshstartdefault").disabled, null,
                               { timeout: TIMEOUT });
  }
  const token = away ? "" : (await kit.state(page)).token;
  process.stdout.write("ready\n");
  if (away) {
    // Opened while the device (or its data server) is away.
    await waitForFile(away);
    await page.goto(base + "/");
    await kit.polling(page, TIMEOUT);
  }
  await waitForFile(back);
  const backAt = Date.now();
  await page.waitForFunction(() => !document.getElementById("seshstartdefault").disabled, null,
                             { timeout: 120000, polling: 50 });
  const enabledAt = Date.now();
  const state = await kit.state(page);
  return { backAt, enabledAt, enabled: await enabled(), reloaded: !away && state.token !== token,
           lost: state.lost };
}

// The settings rows as the dialog shows them, with their star and comment.
const settingsMarks = (page) => page.$$eval("#dialogSettingsBody tr", (rows) => rows.map((tr) => ({
  name: tr.querySelector("label.fname").textContent,
  favourite: tr.querySelector("a.icon-star").getAttribute("aria-checked"),
  comment: tr.querySelector("input[data-action='seshcomment']").value })));

async function settingsCase(page) {
  const name = process.argv[5];
  await page.goto(base + "/");
  await openDialogWithRows(page);
  const dialog = page.getByRole("dialog");
  const before = await settingsMarks(page);
  // By keyboard: the star, then the comment typed and left with Tab.
  await dialog.getByRole("switch", { name: "Favourite " + name, exact: true }).focus();
  await page.keyboard.press("Enter");
  await page.waitForFunction((n) => Array.from(document.querySelectorAll("#dialogSettingsBody tr")).some(
    (tr) => tr.querySelector("label.fname").textContent === n &&
            tr.querySelector("a.icon-star").getAttribute("aria-checked") === "true"), name, { timeout: TIMEOUT });
  const comment = dialog.getByRole("textbox", { name: "Comment on " + name, exact: true });
  await comment.fill("taken on the bench, 2 V");
  await comment.press("Tab");
  await kit.settled(page);
  // The "Name" header by keyboard, twice: ascending, then descending.
  const header = page.locator("#dialogSettingsHeader th", { hasText: /^Name$/ });
  const sorted = [];
  for (const wanted of ["ascending", "descending"]) {
    await header.focus();
    await page.keyboard.press("Enter");
    await page.waitForFunction((w) => {
      const cell = Array.from(document.querySelectorAll("#dialogSettingsHeader th")).find(
        (th) => th.textContent === "Name");
      return cell && cell.getAttribute("aria-sort") === w;
    }, wanted, { timeout: TIMEOUT });
    sorted.push((await settingsMarks(page)).map((r) => r.name));
  }
  return { before, after: await settingsMarks(page), sorted };
}

// Starts the data server refuses, one after the other: the arguments from
// the fourth on are "<device>/<interface>", the pick the session holds (as
// a row the list showed a moment ago leaves it: a device gone since, an
// interface the data server does not have for the device). Answers, for
// each, the dialog's visible message once the start was refused, whether
// the dialog stayed open and a start is offered again.
async function refusalsCase(page) {
  const start = page.getByRole("dialog").getByRole("button", { name: "Start with default settings", exact: true });
  await page.goto(base + "/");
  await page.waitForSelector("#dialogDevicesBody tr.ui-selected", { timeout: TIMEOUT });
  const shown = [];
  let before = "";
  for (const row of process.argv.slice(5)) {
    const [device, deviceInterface] = row.split("/");
    await page.evaluate(([d, i]) => {
      vq.transport.set("/local/seshdialog/selecteddevice", "string", d);
      vq.transport.set("/local/seshdialog/selectedinterface", "string", i);
    }, [device, deviceInterface]);
    await kit.settled(page);
    await start.click();
    await page.waitForFunction((was) => {
      const text = document.getElementById("seshdialogmessage").innerText.trim();
      return text !== "" && text !== was;
    }, before, { timeout: TIMEOUT });
    before = await page.evaluate(() => document.getElementById("seshdialogmessage").innerText.trim());
    await page.waitForFunction(() => !document.getElementById("seshstartdefault").disabled, null, { timeout: TIMEOUT });
    shown.push({ row, message: before, dialogOpen: await page.evaluate(() => document.getElementById("vqsessionbox").open),
                 startOffered: await start.isEnabled() });
  }
  return { shown };
}

const cases = { toggle: toggleCase, lost: lostCase, reload: reloadCase, return: returnCase, settings: settingsCase,
                refusals: refusalsCase };
run((browser) => inContext(browser, evidence, "dialog-" + which, cases[which]));
