// The shipped page as a newcomer meets it, by clicks and keys only: the
// session dialog, the default layout, every view from a strip's "+" menu,
// and a recording from the toolbar. One page for the driver's life; one
// request line in, one JSON line out (kit.answerRequests).
// Arguments: base URL, folder for the screenshots.
//   start <kind>   - opens "/", waits for the dialog to list and pick the
//                    device, clicks "Start with default settings" (kind
//                    "default") or "Start with UI settings" ("ui"); reports
//                    the dialog, heading, title, tab names and the footer's
//                    device time once it closed
//   views          - opens each view of the first row's "+" menu in turn
//                    (the last one by keyboard), reports its tab's name,
//                    whether the view's drawing changed and what its panel
//                    reads (panelShown), then closes it; in the second
//                    row: opens Numerical by "+" and shows the tab beside
//                    it by ArrowLeft (otherRow: names and titles), clicks
//                    Numerical with the keyboard in the first row and
//                    presses ArrowRight (clicked: the row's selected tab and
//                    the focus), closes Numerical by Delete (deleted: the
//                    focus: role, accessible name, row)
//   scoperun       - opens the scope view and ticks its Run box
//   open <file>    - opens the view of page `file` from the first row's "+"
//                    menu and waits until its fields show the device's values
//   closeview      - closes the first row's selected tab (its first, when
//                    none is selected); reports the tab names and how many
//                    tabs the first row keeps
//   record <nodes> - records `nodes` as CSV with the toolbar's controls
//                    at 1280 px width until it shows bytes saved; reports
//                    folder, bytes, indicator and the lines the recording's
//                    controls took
//   recorded       - reports the toolbar's folder and bytes as they stand
//   recordnone     - empties the Nodes field and ticks Record; reports the
//                    message beside Record, whether Record stayed ticked, and
//                    the header's indicator: as the refusal came, at the end,
//                    and every text it took on from the click
//   picknodes <node>,... - opens the toolbar's node tree, ticks each node's
//                    box and closes it; reports the recording group's height,
//                    the text beside Record (recordnone reports both as they
//                    were before its click and after, as "before" and
//                    "after") and the Nodes field
//   recordstop <nodes> - records `nodes` as CSV with a buffer of 300 s and
//                    stops after a few seconds, before any save; reports
//                    folder and bytes once the toolbar shows them
//   recordtree <format>,<node>,... - opens the toolbar's node tree, ticks
//                    each node's box (found by its accessible name), records
//                    in <format> (the Format list's label) until bytes are
//                    saved and stops; reports what the tree offered, the
//                    boxes' names, the Nodes field, folder and bytes
//   settings <save|load> <name> - types the name into the toolbar's Name
//                    field and presses Save or Load; reports the message
//                    area a few replies after the session's new message came,
//                    and the Name field
//   closemessage   - closes the message area by its close button; reports
//                    whether it went and the command log's text
//   outrange <label> - waits (up to 30 s) until the Lock-in view's first
//                    output Range list shows `label` (blanks as "_");
//                    reports the label it shows and the list's labels
//   keys <frequency> - a fresh page, by keyboard alone: starts with the
//                    default settings, sets oscillator 1 to `frequency` in
//                    the Lock-in view, opens the scope from the "+" menu and
//                    switches its Run on; reports the key presses it took,
//                    what had the focus after the start and after the pick,
//                    and whether Run is on
//   helplink <file> - opens the view of page `file`, follows its panel's help
//                    link as a user does (a new page), reports the link's
//                    name, the headings and text of the page it opened, then
//                    closes both
//   help <query>   - opens "/help<query>" in a page of its own; reports its
//                    section headings, text and links
//   layout <W>x<H> - at that window size: the rows of the default layout
//                    (each row's height beside its view's and its panel's),
//                    where the plotter's plot lies, the lower row's "+"
//                    menu's box, and, with a scope view added to the first
//                    row, the rows again (withScope) and whether each of its
//                    controls is cut by an element around it
//   cursors        - in the default layout's plotter, puts the two vertical
//                    cursors close together; reports the boxes of the
//                    cursors' read-outs as drawn
//   cursorsmoved   - in the default layout's plotter with its vertical
//                    range held: drags Y2 by its handle into X1's row,
//                    then X1 by its handle onto Y2's read-out, Y2 left as
//                    it was; reports the read-outs before the last drag
//                    and as drawn after it
//   legend <file>[,drag] - opens the view of page `file` beside the default
//                    layout's plotter; with "drag", drags the plotter's
//                    legend by the mouse onto its Y2 cursor's read-out;
//                    reports, per plot in sight, the boxes of the cursors'
//                    read-outs and of the legend as drawn
//   dialog         - opens "/" and waits for the dialog to list the device
//   dialogproblem <shown|gone> - waits (up to 60 s) until the dialog shows
//                    why its device list could not be refreshed (shown) or
//                    shows it no more (gone); reports the alert's text and
//                    detail, the dialog's whole text and its device rows
//   connect <host>:<port> - in the dialog (opened as "dialog" does), types
//                    the data server's address and port into their fields
//                    and clicks Connect; waits for the dialog's message to
//                    change; reports it, the device rows (dialogShown) and
//                    whether each start button is enabled
//   entry <file>|<label>|<text> - (blanks as "_") in the shown view of page `file` (opened
//                    from the "+" menu when another view is shown), types
//                    `text` into the first text field named `label` and
//                    leaves it by Tab; waits until the session wrote a value
//                    for it, or the page refused the entry; reports as field
//   typeinto <file>|<label>|<keys|paste>|<text> - (blanks as "_") clicks the
//                    text box named `label` as field finds it and types
//                    `text` by keys or pastes it; reports as field
//   choose <file>|<label>|<option> - (blanks as "_") in the shown views, or
//                    the view of page `file` opened for it, picks `option`
//                    of the first list named `label`; reports its value
//   field <file>|<label> - the first text field named `label` in the shown
//                    views: its text, its message (its description) and
//                    whether that says the entry was refused
//   notebox <file>|<label> - as field finds it: the boxes the user sees of
//                    the field's note (its lines, whether it lies in the
//                    window uncovered) and of the group the field is in
//                    (the toolbar's fieldset or the view's table of fields)
//   fields <file>  - opens the view of page `file`; reports the text fields
//                    of numbers it shows a user, by name, id, path, kind and
//                    unit (entry and field take "#<id>" for a name)
//   addrow         - clicks the first row's "Add Row"; reports, once the new
//                    row is there, the rows' count before and after and the
//                    focused element's accessible name and row index
//   note <file>    - opens the view of page `file`; reports the notes its
//                    panel shows (their text)
//   login <token> - opens the address the server prints ("/?token=…"),
//                    which logs the browser in; reports the answer's status
//   startlayout <layout>,<interface> - starts the session for dev0 with the
//                    saved UI settings `layout` as the start form does;
//                    reports the tab names once the dialog closed
//   startrefused <layout>,<interface> - the same start, which the session
//                    is to refuse: waits for the dialog's status line to
//                    say why; reports it, whether the dialog is still
//                    shown and the tab names
//   tabs           - clicks every tab of every row in turn as a user does,
//                    each shown before the next; reports the names clicked
//   resize <W>x<H> - sets the window to that size; waits for two replies
//   message        - reports the message area (see messageShown)
//   setnode <path>,<type>,<value> - sets the node as the page's fields do;
//                    reports the message area after two replies
//   shot <name>    - a screenshot of the page as <name>.png in the evidence folder
//   quit
// Every answer carries the page's script errors so far and the text nodes
// that hold markup or JSON.
"use strict";
const fs = require("fs");
const path = require("path");
const { launch, answerRequests, settled, startSession, startedSession, loginAt, endSessions } = require("./kit.js");

const [base, shots] = process.argv.slice(2);
const TIMEOUT = 60000;

let browser = null;
let page = null;
const errors = [];

async function open() {
  browser = await launch();
  const context = await browser.newContext({ viewport: { width: 1400, height: 1000 } });
  await context.route("**/*", (route) => {
    const url = new URL(route.request().url());
    return url.hostname === "127.0.0.1" ? route.continue() : route.abort();
  });
  page = await context.newPage();
  page.on("pageerror", (e) => errors.push("pageerror: " + e.message));
  page.on("console", (m) => { if (m.type() === "error") errors.push("console: " + m.text()); });
  page.on("response", (r) => { if (r.status() >= 400) errors.push("http " + r.status() + ": " + r.url()); });
}

async function shot(name) {
  fs.mkdirSync(shots, { recursive: true });
  await page.screenshot({ path: path.join(shots, name + ".png") });
}

// Text the user reads that is markup or JSON rather than words.
function rawTexts() {
  const found = [];
  const walker = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT);
  for (let node = walker.nextNode(); node; node = walker.nextNode()) {
    const parent = node.parentElement;
    if (!parent || parent.closest("script, style, svg defs")) continue;
    const text = node.textContent.trim();
    if (/^[{<]/.test(text) || /\{"|<\/|<[a-z]+[ >]/.test(text)) found.push(text.slice(0, 120));
  }
  return found;
}

async function report(answer) {
  return Object.assign(answer, { errors: errors.slice(), rawTexts: await page.evaluate(rawTexts) });
}

const tabNames = () => page.evaluate(() =>
  Array.from(document.querySelectorAll("ul.tab > li.tabselect")).map((li) => li.textContent.replace("\u00d7", "").trim()));

async function startCase(kind) {
  if (!page) await open();
  await page.goto(base + "/");
  const dialog = page.getByRole("dialog");
  await dialog.waitFor({ state: "visible", timeout: TIMEOUT });
  const name = kind === "ui" ? "Start with UI settings" : "Start with default settings";
  const button = page.getByRole("button", { name, exact: true });
  await page.waitForFunction(() => document.querySelector("#dialogDevicesBody tr.ui-selected") !== null, null,
                             { timeout: TIMEOUT });
  await page.waitForFunction((n) => {
    const b = Array.from(document.querySelectorAll("button[data-vqstart]")).find((e) => e.textContent === n);
    return b && !b.disabled;
  }, name, { timeout: TIMEOUT });
  const modal = await page.evaluate(() => document.getElementById("vqsessionbox").matches(":modal"));
  const instructions = await dialog.textContent();
  await shot("shell-dialog-" + kind);
  const startPaces = () => page.evaluate(() => window.vq.transport.state().paces.start || 0);
  const before = await startPaces();
  await button.click();
  await dialog.waitFor({ state: "hidden", timeout: TIMEOUT });
  await page.waitForFunction(() => document.querySelectorAll("ul.tab > li.tabselect").length > 0, null,
                             { timeout: TIMEOUT });
  await settled(page);
  const started = await startPaces();
  const heading = await page.getByRole("heading", { level: 1 }).textContent();
  await page.waitForTimeout(3000);
  // The polls that left at once while the start loaded its page, and those
  // in the three seconds after it.
  const startPolls = started - before;
  const startPollsAfter = (await startPaces()) - started;
  await shot("shell-start-" + kind);
  const deviceTime = await page.locator("#ftdevicetimetext").textContent();
  // The globals the page's scripts made: the window's own names that a
  // blank frame's window does not have.
  const globals = await page.evaluate(() => {
    const blank = document.createElement("iframe");
    document.body.appendChild(blank);
    const own = new Set(Object.getOwnPropertyNames(blank.contentWindow));
    blank.remove();
    return Object.getOwnPropertyNames(window).filter((name) => !own.has(name));
  });
  return report({ modal, instructions, heading, deviceTime, startPolls, startPollsAfter, globals,
                  title: await page.title(),
                  tabs: await tabNames(),
                  dialogOpen: await page.evaluate(() => document.getElementById("vqsessionbox").open) });
}

// What a view draws: its plots' paths and texts and its canvases' pixels.
function drawing() {
  const frame = document.querySelector("div.tab-content.show");
  if (!frame) return "";
  const parts = [];
  frame.querySelectorAll("svg path, svg polyline, svg text").forEach((e) => {
    parts.push(e.getAttribute("d") || e.getAttribute("points") || e.textContent);
  });
  frame.querySelectorAll("canvas").forEach((c) => { try { parts.push(c.toDataURL()); } catch (e) { parts.push(""); } });
  frame.querySelectorAll("input[readonly], output, td.value, span[data-vqpath]").forEach((e) => {
    parts.push(e.value !== undefined ? e.value : e.textContent);
  });
  return parts.join("|");
}

// What a view's panel reads: the visible field labels of each group under
// its heading, the accessible names of its tree's check boxes and the
// choices of its tree's view filter.
function panelShown() {
  const frame = document.querySelector("div.tab-content.show");
  const visible = (e) => e.getClientRects().length > 0;
  const groups = {};
  frame.querySelectorAll(".vq-group").forEach((group) => {
    const heading = group.querySelector("h3");
    if (!heading || !visible(group)) return;
    groups[heading.textContent.trim()] = Array.from(group.querySelectorAll("td.flabel")).filter(visible)
      .map((cell) => cell.textContent.trim()).filter((text) => text !== "");
  });
  const boxes = Array.from(frame.querySelectorAll("input.vqtree-check")).map((box) => box.getAttribute("aria-label"));
  const filter = frame.querySelector("select[id$=\"selfilter\"]");
  const filters = filter ? Array.from(filter.options).map((option) => option.textContent) : [];
  const chosen = filter && filter.selectedIndex >= 0 ? filter.options[filter.selectedIndex].textContent : null;
  return { groups, boxes, filters, filterShown: chosen };
}

async function viewsCase() {
  const items = await page.evaluate(() =>
    Array.from(document.querySelectorAll("#vqviewmenu [role=menuitem]")).map((b) => [b.getAttribute("data-vqview"),
                                                                                     b.textContent]));
  const shown = [];
  for (let i = 0; i < items.length; ++i) {
    const [file, label] = items[i];
    const strip = page.locator("ul.tab").first();
    const before = await strip.locator("li.tabselect").count();
    const adder = page.locator(".vq-strip-tools").first().getByRole("button", { name: "Add a view" });
    if (i === items.length - 1) {
      // By keyboard: Enter opens the menu on its first entry, End goes to
      // the last one, Enter takes it.
      await adder.focus();
      await page.keyboard.press("Enter");
      await page.keyboard.press("End");
      await page.keyboard.press("Enter");
    } else {
      await adder.click();
      if (i === 0) await shot("shell-menu");
      await page.getByRole("menuitem", { name: label, exact: true }).click();
    }
    await page.waitForFunction(([n]) => {
      const tabs = document.querySelectorAll("ul.tab")[0].querySelectorAll("li.tabselect");
      return tabs.length === n + 1 && Array.from(tabs).some((t) => t.classList.contains("selected") &&
        document.querySelector("div.tab-content.show") !== null);
    }, [before], { timeout: TIMEOUT });
    await settled(page);
    const tab = page.locator("ul.tab").first().locator("li.tabselect.selected");
    const name = (await tab.textContent()).replace("\u00d7", "").trim();
    const first = await page.evaluate(drawing);
    // A live view (VQ_SHELL_LIVE) draws anew within a few polls, which a
    // loaded machine may stretch: its change is waited for, up to 20 s.
    // Any other view is looked at again after 2.5 s.
    let second = first;
    const live = (process.env.VQ_SHELL_LIVE || "").split(",").includes(file);
    for (const until = Date.now() + (live ? 20000 : 2500); second === first && Date.now() < until;) {
      await page.waitForTimeout(250);
      second = await page.evaluate(drawing);
    }
    const title = await page.title();
    const panel = await page.evaluate(panelShown);
    await shot("shell-view-" + file.replace(".html", ""));
    await tab.locator(".tabclose").click();
    await page.waitForFunction(([n]) => document.querySelectorAll("ul.tab")[0].querySelectorAll("li.tabselect").length === n,
                               [before], { timeout: TIMEOUT });
    await settled(page);
    shown.push(Object.assign({ file, label, name, title, changed: first !== second, drew: first.length > 0 }, panel));
  }
  // The title follows the view the user works in, in the second row too: one
  // a "+" opens there, then the one the arrow key shows beside it.
  const second = page.locator("ul.tab").nth(1);
  const before = await second.locator("li.tabselect").count();
  await page.locator(".vq-strip-tools").nth(1).getByRole("button", { name: "Add a view" }).click();
  await page.getByRole("menuitem", { name: "Numerical", exact: true }).click();
  await page.waitForFunction(([n]) => document.querySelectorAll("ul.tab")[1].querySelectorAll("li.tabselect").length ===
                             n + 1 && document.activeElement.closest("ul.tab") === document.querySelectorAll("ul.tab")[1],
                             [before], { timeout: TIMEOUT });
  await settled(page);
  const titled = async () => {
    const tab = second.locator("li.tabselect.selected");
    const name = (await tab.textContent()).replace("\u00d7", "").trim();
    // The header follows within its refresh, a quarter of a second.
    await page.waitForFunction((n) => document.title.includes(n), name, { timeout: 2000 }).catch(() => {});
    return { name, title: await page.title() };
  };
  const otherRow = [await titled()];
  await page.keyboard.press("ArrowLeft");
  await page.waitForFunction(() => !/Numerical/.test(document.querySelectorAll("ul.tab")[1]
    .querySelector("li.tabselect.selected").textContent), null, { timeout: TIMEOUT });
  otherRow.push(await titled());
  // The focused element as a screen reader names it, and its row.
  const focusedTab = () => page.evaluate(() => {
    const active = document.activeElement;
    const strip = active ? active.closest("ul.tab") : null;
    return { role: active ? active.getAttribute("role") : null,
             row: Array.from(document.querySelectorAll("ul.tab")).indexOf(strip) };
  }).then(async (shown) => Object.assign(shown, {
    name: await page.locator(":focus").ariaSnapshot().then((s) => (/"(.*)"/.exec(s) || ["", s])[1], () => "") }));
  // The keyboard in the first row, a click on the second row's Numerical
  // tab: the arrow key then moves in the row clicked.
  await page.locator("ul.tab").first().locator("li.tabselect.selected").focus();
  await second.locator("li.tabselect", { hasText: "Numerical" }).click();
  await page.waitForFunction(() => /Numerical/.test(document.querySelectorAll("ul.tab")[1]
    .querySelector("li.tabselect.selected").textContent), null, { timeout: TIMEOUT });
  await page.keyboard.press("ArrowRight");
  const clicked = { selected: (await second.locator("li.tabselect.selected").textContent()).replace("\u00d7", "").trim(),
                    focused: await focusedTab() };
  // Delete closes the focused tab; the keyboard goes on at the one the row
  // shows then.
  await second.locator("li.tabselect", { hasText: "Numerical" }).focus();
  await page.keyboard.press("Delete");
  await page.waitForFunction(([n]) => document.querySelectorAll("ul.tab")[1].querySelectorAll("li.tabselect").length === n,
                             [before], { timeout: TIMEOUT });
  await settled(page);
  await page.waitForFunction(() => document.activeElement && document.activeElement !== document.body, null,
                             { timeout: 10000 }).catch(() => null);
  const deleted = await focusedTab();
  return report({ views: shown, otherRow, clicked, deleted });
}

async function recordCase(nodes) {
  await page.fill("#localstreamingnodes", nodes);
  await page.press("#localstreamingnodes", "Tab");
  await page.selectOption("#localfileformat", { label: "CSV" });
  await settled(page);
  const recorded = await recordUntilSaved("shell-recording");
  return report(Object.assign(await recordingShown(), recorded));
}

// Records what the toolbar's Record box records until the toolbar shows
// bytes saved, then stops; the indicator while it ran and after.
async function recordUntilSaved(name) {
  // The toolbar at the narrowest width the page is made for.
  await page.setViewportSize({ width: 1280, height: 800 });
  await page.check("#localstreaming");
  await page.waitForFunction(() => document.getElementById("vqrecindicator").textContent.includes("Recording"), null,
                             { timeout: TIMEOUT });
  const indicator = await page.locator("#vqrecindicator").textContent();
  const lines = await page.evaluate(recordingLines);
  // Recording until the toolbar shows data saved, however slow the machine.
  await page.waitForFunction(() => Number(document.getElementById("localstreamingbytes").value) > 0, null,
                             { timeout: TIMEOUT });
  await shot(name);
  await page.uncheck("#localstreaming");
  await page.waitForFunction(() => Number(document.getElementById("localstreamingbytes").value) > 0 &&
                             document.getElementById("localstreamingfolder").value !== "", null, { timeout: TIMEOUT });
  await settled(page);
  return { indicator, lines, indicatorAfter: await page.locator("#vqrecindicator").textContent() };
}

// The lines the recording's controls take in the toolbar: the distinct
// middles of the controls and labels of its group, and one more for each
// further line a label's or button's own text takes.
function recordingLines() {
  const group = document.getElementById("localstreaming").closest("fieldset");
  const middles = new Set();
  let wrapped = 0;
  Array.from(group.children).filter((e) => e.localName !== "legend" && e.getClientRects().length > 0).forEach((e) => {
    const box = e.getBoundingClientRect();
    middles.add(Math.round((box.top + box.bottom) / 2 / 8));
    const text = document.createRange();
    text.selectNodeContents(e);
    const tops = new Set(Array.from(text.getClientRects()).map((line) => Math.round(line.top / 4)));
    wrapped += Math.max(0, tops.size - 1);
  });
  return middles.size + wrapped;
}

// The nodes ticked in the toolbar's tree, one click each, then a recording
// in `format`.
async function recordTreeCase(argument) {
  const [format, ...nodes] = argument.split(",");
  await page.getByRole("button", { name: "Choose nodes", exact: true }).click();
  const picker = page.getByRole("region", { name: "Nodes to record" });
  await picker.waitFor({ state: "visible", timeout: TIMEOUT });
  await page.waitForFunction((n) => n.every((k) => document.querySelector(
    "#tbnodepicker li[data-key=\"" + k + "\"] > input[type=checkbox]") !== null), nodes, { timeout: TIMEOUT });
  const offered = await page.evaluate(() =>
    Array.from(document.querySelectorAll("#tbnodepicker li[data-key]")).map((li) => li.getAttribute("data-key")));
  // Each box by its accessible name, which names it alone.
  const names = [];
  for (const node of nodes) {
    const name = await picker.locator("li[data-key=\"" + node + "\"] > input[type=checkbox]").getAttribute("aria-label");
    names.push(name);
    await picker.getByRole("checkbox", { name, exact: true }).click();
    await settled(page);
  }
  await page.waitForFunction((n) => {
    const typed = document.getElementById("localstreamingnodes").value.split(",");
    return n.every((k) => typed.includes(k));
  }, nodes, { timeout: TIMEOUT });
  await shot("shell-nodetree-" + format.toLowerCase());
  await picker.getByRole("button", { name: "Close the node tree" }).click();
  await page.selectOption("#localfileformat", { label: format });
  await settled(page);
  const recorded = await recordUntilSaved("shell-recording-" + format.toLowerCase());
  return report(Object.assign(await recordingShown(), recorded, {
    offered, names, nodesField: await page.evaluate(() => document.getElementById("localstreamingnodes").value),
    pickerHidden: await page.locator("#tbnodepicker").isHidden(),
  }));
}

// Record with no node chosen: refused, with the reason beside Record.
// The toolbar's recording group: its height and the text beside Record.
function recordingGroup() {
  const problem = document.getElementById("localstreamingproblem");
  return { height: document.querySelector(".vq-recording").getBoundingClientRect().height,
           problem: problem.getClientRects().length > 0 ? problem.textContent : "" };
}

// The nodes ticked in the toolbar's node tree, which is closed then.
async function pickNodesCase(argument) {
  const nodes = argument.split(",");
  await page.getByRole("button", { name: "Choose nodes", exact: true }).click();
  const picker = page.getByRole("region", { name: "Nodes to record" });
  await picker.waitFor({ state: "visible", timeout: TIMEOUT });
  for (const node of nodes) {
    const box = picker.locator("li[data-key=\"" + node + "\"] > input[type=checkbox]");
    await box.waitFor({ state: "visible", timeout: TIMEOUT });
    await box.click();
    await settled(page);
  }
  await picker.getByRole("button", { name: "Close the node tree" }).click();
  await settled(page);
  await settled(page);
  await shot("shell-nodes-picked");
  return report(Object.assign(await page.evaluate(recordingGroup), {
    nodesField: await page.evaluate(() => document.getElementById("localstreamingnodes").value) }));
}

async function recordNoneCase() {
  await page.fill("#localstreamingnodes", "");
  await page.press("#localstreamingnodes", "Tab");
  await settled(page);
  const before = await page.evaluate(recordingGroup);
  const placeholder = await page.getAttribute("#localstreamingnodes", "placeholder");
  // Every text the header's indicator takes on from the click to the end.
  await page.evaluate(() => {
    const indicator = document.getElementById("vqrecindicator");
    window.vqIndicatorTexts = [];
    new MutationObserver(() => window.vqIndicatorTexts.push(indicator.textContent))
      .observe(indicator, { childList: true, characterData: true, subtree: true });
  });
  // Clicked, not checked: the session switches it off again at once. The
  // header is drawn in the same task as the click, before the session can
  // answer: where its timer may fall on a slow reply.
  await page.getByRole("checkbox", { name: "Record", exact: true }).evaluate((box) => {
    box.click();
    window.vq.status.showHeader();
  });
  const alert = page.locator(".vq-recording").getByRole("alert");
  const indicatorAtRefusal = await (await page.waitForFunction(() => {
    const problem = document.getElementById("localstreamingproblem").textContent;
    return problem !== "" && { text: document.getElementById("vqrecindicator").textContent };
  }, null, { timeout: TIMEOUT })).jsonValue();
  await settled(page);
  await shot("shell-recording-refused");
  return report({ message: (await alert.textContent()).trim(), placeholder, before,
                  after: await page.evaluate(recordingGroup),
                  checked: await page.isChecked("#localstreaming"),
                  indicator: await page.locator("#vqrecindicator").textContent(),
                  indicatorAtRefusal: indicatorAtRefusal.text,
                  indicatorTexts: await page.evaluate(() => window.vqIndicatorTexts) });
}

// A recording stopped before its first save, with a buffer far longer than
// the check waits: the stop alone writes its data.
async function recordStopCase(nodes) {
  await page.fill("#localstreamingnodes", nodes);
  await page.press("#localstreamingnodes", "Tab");
  await page.fill("#localbuffersize", "300");
  await page.press("#localbuffersize", "Tab");
  await page.selectOption("#localfileformat", { label: "CSV" });
  await settled(page);
  await page.check("#localstreaming");
  await page.waitForFunction(() => document.getElementById("vqrecindicator").textContent.includes("Recording"), null,
                             { timeout: TIMEOUT });
  // A few seconds of data to record.
  await page.waitForTimeout(3000);
  const bytesWhileRecording = Number(await page.evaluate(() => document.getElementById("localstreamingbytes").value));
  await page.uncheck("#localstreaming");
  await page.waitForFunction(() => Number(document.getElementById("localstreamingbytes").value) > 0 &&
                             document.getElementById("localstreamingfolder").value !== "", null, { timeout: TIMEOUT });
  await settled(page);
  return report(Object.assign(await recordingShown(), { bytesWhileRecording }));
}

// What the message area shows, and whether its text is read whole.
function messageShown() {
  const area = document.getElementById("vqmessage");
  const text = document.getElementById("msgdialogtext");
  const box = area.getBoundingClientRect();
  return {
    shown: !area.hidden && area.getClientRects().length > 0,
    word: document.getElementById("vqmessagekind").textContent,
    kind: area.getAttribute("data-vqkind"),
    text: text.textContent,
    detail: document.getElementById("msgdialogdetail").textContent,
    whole: text.scrollWidth <= text.clientWidth + 1 && box.right <= window.innerWidth,
    closable: area.querySelector("button[aria-label=\"Close the message\"]") !== null,
  };
}

async function settingsCase(argument) {
  const [operation, name] = argument.split(",");
  const before = await page.evaluate(() => document.getElementById("msgdialogtext").textContent);
  const toolbar = page.getByRole("toolbar", { name: "Settings and recording" });
  await toolbar.getByRole("textbox", { name: "Name", exact: true }).fill(name);
  await page.press("#tbsettingsfile", "Tab");
  await settled(page);
  await toolbar.getByRole("button", { name: operation === "save" ? "Save" : "Load", exact: true }).click();
  // The message area shows the session's message by the replies after the
  // one that brought it, whether or not anything else on the page changes.
  await page.waitForFunction((b) => {
    const text = document.getElementById("msgdialogtext").textContent;
    return text !== "" && text !== b;
  }, before, { timeout: TIMEOUT });
  await settled(page);
  await settled(page);
  await shot("shell-message-" + operation + "-" + name);
  return report(Object.assign(await page.evaluate(messageShown),
                              { name: await page.evaluate(() => document.getElementById("tbsettingsfile").value) }));
}

async function outRangeCase(wanted) {
  const label = wanted.replace(/_/g, " ");
  const shown = () => page.evaluate(() => {
    const select = document.querySelector("div.tab-content.show select[id$=\"sigout0outrange\"]");
    if (!select) return null;
    const chosen = select.selectedIndex >= 0 ? select.options[select.selectedIndex].textContent : "";
    return { shown: chosen, labels: Array.from(select.options).map((o) => o.textContent) };
  });
  await page.waitForFunction((l) => {
    const select = document.querySelector("div.tab-content.show select[id$=\"sigout0outrange\"]");
    return select && select.selectedIndex >= 0 && select.options[select.selectedIndex].textContent === l;
  }, label, { timeout: 30000 }).catch(() => {});
  await settled(page);
  return report(await shown());
}

async function keysCase(frequency) {
  if (!page) await open();
  await page.goto(base + "/");
  await page.getByRole("dialog").waitFor({ state: "visible", timeout: TIMEOUT });
  await page.waitForFunction(() => document.querySelector("#dialogDevicesBody tr.ui-selected") !== null &&
                             !document.getElementById("seshstartdefault").disabled, null, { timeout: TIMEOUT });
  // The settings rows' tab stops as a screen reader names them.
  const rows = page.locator("#dialogSettingsBody tr");
  const named = [];
  for (let i = 0; i < await rows.count(); ++i) {
    const row = rows.nth(i);
    const star = row.locator("a.icon-star");
    const comment = row.locator("input[type=text]");
    named.push({ name: (await row.locator("label.fname").textContent()).trim(),
                 starRole: await star.getAttribute("role"), star: await star.getAttribute("aria-label"),
                 comment: await comment.getAttribute("aria-label") || "" });
  }
  const switches = await page.getByRole("dialog").getByRole("switch", { name: /^Favourite / }).count();
  let presses = 0;
  const press = async (key) => {
    presses += 1;
    await page.keyboard.press(key);
  };
  const focused = () => page.evaluate(() => {
    const e = document.activeElement;
    if (!e || e === document.body) return { id: "", tab: "" };
    const tab = e.closest("ul.tab > li.tabselect");
    const frame = e.closest("div.tab-content");
    return { id: e.id || "", tab: tab ? tab.textContent.replace("\u00d7", "").trim() : "", tabId: tab ? tab.id : "",
             frame: frame ? frame.id : "", label: e.getAttribute("aria-label") || "" };
  });
  // Tab (or Shift+Tab) until `wanted(focused)` holds, at most `limit` presses.
  const tabTo = async (wanted, key = "Tab", limit = 60) => {
    for (let i = 0; i < limit; ++i) {
      if (wanted(await focused())) return;
      await press(key);
    }
    throw new Error("the keyboard did not reach its target; focus on " + JSON.stringify(await focused()));
  };
  // The dialog puts the keyboard at the start once it can start.
  await page.waitForFunction(() => document.activeElement && document.activeElement.id === "seshstartdefault", null,
                             { timeout: 10000 }).catch(() => {});
  await tabTo((f) => f.id === "seshstartdefault");
  await press("Enter");
  await page.getByRole("dialog").waitFor({ state: "hidden", timeout: TIMEOUT });
  await page.waitForFunction(() => document.activeElement && document.activeElement.closest &&
                             document.activeElement.closest("ul.tab > li.tabselect") !== null, null,
                             { timeout: 30000 }).catch(() => {});
  const afterStart = await focused();
  await tabTo((f) => /osc0freq$/.test(f.id));
  for (const key of String(frequency)) await press(key);
  await press("Enter");
  await settled(page);
  const afterEnter = await focused();
  await tabTo((f) => f.label === "Add a view", "Shift+Tab").catch((e) => {
    throw new Error(e.message + "; after Enter the focus was on " + JSON.stringify(afterEnter));
  });
  await press("Enter");
  await page.waitForFunction(() => !document.getElementById("vqviewmenu").hidden, null, { timeout: TIMEOUT });
  const items = await page.evaluate(() => Array.from(document.querySelectorAll("#vqviewmenu [role=menuitem]"))
    .map((b) => b.getAttribute("data-vqview")));
  for (let i = 0; i < items.indexOf("scope.html"); ++i) await press("ArrowDown");
  await press("Enter");
  await page.waitForFunction(() => {
    const e = document.activeElement;
    const tab = e && e.closest ? e.closest("ul.tab > li.tabselect") : null;
    return tab && tab.textContent.includes("Scope");
  }, null, { timeout: 30000 }).catch(() => {});
  const afterPick = await focused();
  await settled(page);
  // The Run switch of the scope's own panel.
  await tabTo((f) => /run$/.test(f.id) && f.frame !== "" && f.frame === afterPick.tabId + "f");
  await press("Space");
  await settled(page);
  const run = await page.evaluate(() => {
    const e = document.activeElement;
    return e && e.type === "checkbox" ? e.checked : null;
  });
  await shot("shell-keyboard-task");
  return report({ presses, afterStart, afterPick, run, named, switches });
}

function helpShown() {
  return {
    headings: Array.from(document.querySelectorAll("section > h2")).map((h) => h.textContent.trim()),
    ids: Array.from(document.querySelectorAll("section")).map((e) => e.id),
    text: document.body.innerText,
    links: Array.from(document.querySelectorAll("section a")).map((a) => a.getAttribute("href")),
  };
}

async function helpLinkCase(file) {
  await openView(file);
  const link = page.locator("div.tab-content.show a.vq-help").first();
  const name = (await link.textContent()).trim();
  const [help] = await Promise.all([page.context().waitForEvent("page"), link.click()]);
  await help.waitForLoadState();
  const shown = await help.evaluate(helpShown);
  await help.close();
  await closeViewCase();
  return report(Object.assign(shown, { name }));
}

async function helpCase(query) {
  const help = await page.context().newPage();
  const response = await help.goto(base + "/help" + (query || ""));
  const shown = await help.evaluate(helpShown);
  await help.close();
  const menu = await page.evaluate(() => Array.from(document.querySelectorAll("#vqviewmenu [role=menuitem]"))
    .map((b) => b.getAttribute("data-vqview")));
  return report(Object.assign(shown, { status: response.status(), menu }));
}

// Each row of the first column: its body's height and the height of its
// shown view; the plots' boxes.
function rowsShown() {
  return Array.from(document.querySelectorAll(".row")).map((row) => {
    const frame = row.querySelector("div.tab-content.show");
    const view = frame ? frame.firstElementChild : null;
    const svg = frame ? Array.from(frame.querySelectorAll("svg")).filter((e) => e.getClientRects().length > 0)
      .map((e) => e.getBoundingClientRect()).sort((a, b) => b.width * b.height - a.width * a.height)[0] : null;
    const panel = frame ? frame.querySelector(".vq-view > .vq-figure-controls") : null;
    return {
      body: row.getBoundingClientRect().height,
      view: view ? view.getBoundingClientRect().height : 0,
      scrolls: row.scrollHeight > row.clientHeight + 1,
      plot: svg ? { top: svg.top + scrollY, bottom: svg.bottom + scrollY, height: svg.height } : null,
      panel: panel ? { height: panel.getBoundingClientRect().height, content: panel.scrollHeight,
                       scrolls: panel.scrollHeight > panel.clientHeight + 1 } : null,
    };
  });
}

// The controls of the shown views that an element around them cuts (it
// hides what overflows it, and the control reaches past its edge; past the
// edge of one that scrolls it, only when it lies across, out of the scroll's
// reach).
function cutControls() {
  const cut = [];
  document.querySelectorAll("div.tab-content.show input, div.tab-content.show select, " +
                            "div.tab-content.show label").forEach((e) => {
    if (e.getClientRects().length === 0 || e.closest("[hidden]")) return;
    const box = e.getBoundingClientRect();
    if (box.width === 0 || box.height === 0) return;
    for (let up = e.parentElement; up && up !== document.body; up = up.parentElement) {
      const style = getComputedStyle(up);
      if (style.overflowY === "visible" && style.overflowX === "visible") continue;
      const edge = up.getBoundingClientRect();
      const scrolls = style.overflowY === "auto" || style.overflowY === "scroll";
      if ((!scrolls && (box.bottom > edge.bottom + 1 || box.top < edge.top - 1)) || box.right > edge.right + 1) {
        cut.push((e.id || e.textContent.trim()).slice(0, 40));
        break;
      }
    }
  });
  return cut;
}

async function layoutCase(size) {
  const [width, height] = size.split("x").map(Number);
  if (!page) await open();
  await page.setViewportSize({ width, height });
  await startCase("default");
  await settled(page);
  await page.waitForTimeout(1500);
  const rows = await page.evaluate(rowsShown);
  // The lower row's "+" menu.
  const adders = page.locator(".vq-strip-tools").getByRole("button", { name: "Add a view" });
  const lower = adders.nth((await adders.count()) - 1);
  await lower.scrollIntoViewIfNeeded();
  await lower.click();
  const menu = await page.evaluate(() => {
    const list = document.getElementById("vqviewmenu");
    const box = list.getBoundingClientRect();
    return { top: box.top, bottom: box.bottom, scrolls: list.scrollHeight > list.clientHeight + 1,
             window: innerHeight };
  });
  await shot("shell-layout-menu-" + size);
  await page.keyboard.press("Escape");
  await openView("scope.html");
  await page.waitForTimeout(1500);
  const withScope = await page.evaluate(rowsShown);
  const cut = await page.evaluate(cutControls);
  const timeBase = await page.evaluate(() => {
    const label = Array.from(document.querySelectorAll("div.tab-content.show label"))
      .find((l) => l.textContent.trim() === "Time base");
    return label ? label.getBoundingClientRect().height : null;
  });
  await shot("shell-layout-scope-" + size);
  await closeViewCase();
  return report({ rows, withScope, menu, cut, timeBase, window: height });
}

async function cursorsCase() {
  const plot = await shownPlotId();
  const readouts = async () => (await page.evaluate(plotterCursors, plot)).readouts;
  // As close as a zoom brings them: a tenth of a second apart.
  await page.evaluate((id) => {
    vq.transport.set("/local/" + id + "/cursor/vert/0", "double", "-5");
    vq.transport.set("/local/" + id + "/cursor/vert/1", "double", "-4.9");
  }, plot);
  await settled(page);
  await settled(page);
  await page.waitForTimeout(1500);
  await shot("shell-cursors");
  return report({ plot, readouts: await readouts() });
}

// The boxes of the shown plot's read-outs and cursor handles, by the id the
// plot's buttons carry.
function plotterCursors(id) {
  const box = (e) => {
    const b = e.getBoundingClientRect();
    return {left: b.left, top: b.top, right: b.right, bottom: b.bottom};
  };
  const any = document.querySelector('[id^="' + id + '"] rect.label-bg');
  const svg = any ? any.ownerSVGElement : null;
  const readouts = svg ?
      Array.from(svg.querySelectorAll('rect.label-bg')).filter((r) => r.getClientRects().length > 0).map((r) => {
        const text = r.parentNode.querySelector('text.label');
        return Object.assign(box(r), {text: text ? text.textContent : ''});
      }) :
      [];
  const handle = (suffix) => {
    const e = document.getElementById(id + suffix);
    return e ? box(e) : null;
  };
  return {readouts, x1: handle('c0xv'), y2: handle('c1yh')};
}

async function dragBy(from, dx, dy) {
  const x = (from.left + from.right) / 2, y = (from.top + from.bottom) / 2;
  await page.mouse.move(x, y);
  await page.mouse.down();
  for (let i = 1; i <= 8; ++i) await page.mouse.move(x + dx * i / 8, y + dy * i / 8);
  await page.mouse.up();
}

async function cursorsMovedCase() {
  const plot = await shownPlotId();
  // The vertical range held: nothing but the drags redraws a read-out. X2,
  // whose handle lies over X1's, stands aside.
  await page.evaluate((id) => {
    vq.transport.set('/local/' + id + '/scalingy', 'int', '1');
    vq.transport.set('/local/' + id + '/cursor/vert/1', 'double', '-1');
  }, plot);
  const readout = (shown, head) => shown.readouts.find((r) => r.text.startsWith(head));
  // Until the page draws the read-outs so: its answers come at the next polls.
  const drawn = async (ok) => {
    for (const end = Date.now() + TIMEOUT; Date.now() < end; await page.waitForTimeout(100)) {
      const shown = await page.evaluate(plotterCursors, plot);
      if (ok(shown.readouts)) return shown;
    }
    throw new Error(
        'the read-outs were never drawn as wanted: ' + JSON.stringify(await page.evaluate(plotterCursors, plot)));
  };
  await drawn((boxes) => boxes.some((r) => /^X2:\s*-1\.0/.test(r.text)));
  await settled(page);
  await settled(page);
  const drawnAs = (head, top, left) => drawn(
      (boxes) => boxes.some(
          (b) => b.text.startsWith(head) && (top === null || Math.abs(b.top - top) < 3) &&
              (left === null || Math.abs(b.left - left) < 3)));
  let shown = await page.evaluate(plotterCursors, plot);
  let x1 = readout(shown, 'X1'), y2 = readout(shown, 'Y2');
  if (!x1 || !y2 || !shown.x1 || !shown.y2) throw new Error('no X1 and Y2 with handles: ' + JSON.stringify(shown));
  // Y2 into X1's row: placed after X1, it keeps clear of it.
  const dy = x1.top - y2.top;
  await dragBy(shown.y2, 0, dy);
  await drawnAs('Y2', y2.top + dy, null);
  await settled(page);
  await settled(page);
  shown = await page.evaluate(plotterCursors, plot);
  x1 = readout(shown, 'X1');
  y2 = readout(shown, 'Y2');
  const before = shown.readouts;
  // X1 onto Y2's read-out; Y2 itself is not touched.
  const dx = y2.left + 4 - x1.left;
  await dragBy(shown.x1, dx, 0);
  await drawnAs('X1', null, x1.left + dx);
  await settled(page);
  await settled(page);
  await page.waitForTimeout(500);
  await shot('shell-cursors-moved');
  return report({plot, before, readouts: (await page.evaluate(plotterCursors, plot)).readouts});
}

// The id of the shown plotter's plot, by the id its buttons carry.
async function shownPlotId() {
  const id = await page.evaluate(() => {
    const frames = Array.from(document.querySelectorAll('div.tab-content.show'));
    for (const frame of frames) {
      const button = frame.querySelector('rect[role=button][id*="xb"]');
      if (button) return button.id.slice(0, button.id.lastIndexOf('xb'));
    }
    return null;
  });
  if (!id) throw new Error('no plot in sight');
  return id;
}

async function dialogCase() {
  if (!page) await open();
  await page.goto(base + "/");
  await page.getByRole("dialog").waitFor({ state: "visible", timeout: TIMEOUT });
  await page.waitForFunction(() => document.querySelector("#dialogDevicesBody tr.ui-selected") !== null, null,
                             { timeout: TIMEOUT });
  return report(await page.evaluate(dialogShown));
}

// What the dialog says of its device list: the alert a user reads, by its
// role, and the rows.
function dialogShown() {
  const box = document.getElementById("vqsessionbox");
  const alert = Array.from(box.querySelectorAll("[role=alert]")).find((e) => e.getClientRects().length > 0);
  const text = (id) => document.getElementById(id).textContent.trim();
  return {
    alert: alert ? alert.innerText.replace(/\s+/g, " ").trim() : "",
    problem: alert ? text("seshdialogproblemtext") : "",
    detail: alert ? text("seshdialogproblemdetail") : "",
    dialogText: box.innerText,
    rows: Array.from(document.querySelectorAll("#dialogDevicesBody tr")).map((r) => r.innerText.replace(/\s+/g, " ").trim()),
  };
}

async function entryCase(argument) {
  const [file, label, text] = argument.split("|").map((part) => part.replace(/_/g, " "));
  const field = await shownField(file, label);
  await field.scrollIntoViewIfNeeded();
  const id = await field.getAttribute("id");
  // Each value the session writes for a field, counted by its id.
  const answers = () => page.evaluate((i) => {
    if (!window.vqAnswers) {
      window.vqAnswers = {};
      const shown = vq.entries.shown;
      vq.entries.shown = (target, value) => {
        window.vqAnswers[target.id] = (window.vqAnswers[target.id] || 0) + 1;
        shown(target, value);
      };
    }
    return window.vqAnswers[i] || 0;
  }, id);
  const before = await answers();
  await field.click();
  await field.press("Control+A");
  await field.pressSequentially(text);
  await field.press("Tab");
  // The answer: a value written for the field after the entry, or a refusal.
  await page.waitForFunction((f) => {
    const message = document.getElementById(f.id + "-entry");
    return (message && message.getAttribute("data-vqrefused") === "true") || (window.vqAnswers[f.id] || 0) > f.before;
  }, { id, before }, { timeout: TIMEOUT });
  await settled(page);
  return fieldCase(file + "|" + label);
}

// The first text field named `label` in the shown views; the view of page
// `file` is opened for it when none has one.
async function shownField(file, label) {
  // "#<id>": the field of that id, when views share a name.
  if (label.startsWith("#")) return page.locator("[id=\"" + label.slice(1) + "\"]");
  const field = page.locator("div.tab-content.show").getByRole("textbox", { name: label, exact: true }).first();
  if (!(await field.count())) await openView(file);
  return field;
}

async function chooseCase(argument) {
  const [file, label, option] = argument.split("|").map((part) => part.replace(/_/g, " "));
  let list = page.locator("div.tab-content.show").getByRole("combobox", { name: label, exact: true }).first();
  if (!(await list.count())) await openView(file);
  list = page.locator("div.tab-content.show").getByRole("combobox", { name: label, exact: true }).first();
  await list.selectOption({ label: option });
  await settled(page);
  await settled(page);
  return report({ value: await list.evaluate((e) => e.options[e.selectedIndex].textContent) });
}

// Clicks the box named `label` until it shows `state` ("on" or "off").
async function tickCase(argument) {
  const [file, label, state] = argument.split("|").map((part) => part.replace(/_/g, " "));
  let box = page.locator("div.tab-content.show").getByRole("checkbox", { name: label, exact: true }).first();
  if (!(await box.count())) await openView(file);
  box = page.locator("div.tab-content.show").getByRole("checkbox", { name: label, exact: true }).first();
  if ((await box.isChecked()) !== (state === "on")) await box.click();
  await settled(page);
  await settled(page);
  return report({ checked: await box.isChecked() });
}

async function fieldCase(argument) {
  const [file, label] = argument.split("|").map((part) => part.replace(/_/g, " "));
  const field = await shownField(file, label);
  const id = await field.getAttribute("id");
  const answer = await page.evaluate((i) => {
    const input = document.getElementById(i);
    const described = (input.getAttribute("aria-describedby") || "").split(" ").filter(Boolean)
      .map((d) => document.getElementById(d)).filter((e) => e && !e.hidden);
    // How wide the placeholder's words are in the box's own font, and the
    // room the box gives them: a placeholder cut short says nothing.
    const style = getComputedStyle(input);
    const pen = document.createElement("canvas").getContext("2d");
    pen.font = style.font;
    const room = input.clientWidth - parseFloat(style.paddingLeft) - parseFloat(style.paddingRight);
    return { value: input.value, raw: input.vqShown ? String(input.vqShown.text) : null, placeholder: input.placeholder,
             placeholderRoom: [pen.measureText(input.placeholder).width, room],
             message: described.map((e) => e.textContent).join(" "),
             refused: described.some((e) => e.getAttribute("data-vqrefused") === "true") };
  }, id);
  return report(Object.assign(answer, { id }));
}

async function noteBoxCase(argument) {
  const [file, label] = argument.split("|").map((part) => part.replace(/_/g, " "));
  const field = await shownField(file, label);
  const id = await field.getAttribute("id");
  // The Tab that left an entry may have scrolled the field away.
  await field.evaluate((e) => e.closest("fieldset, .vq-fields").scrollIntoView({ block: "start" }));
  return report(await page.evaluate((i) => {
    const input = document.getElementById(i);
    const group = input.closest("fieldset, .vq-fields").getBoundingClientRect();
    const note = document.getElementById(i + "-entry");
    const shown = { group: { height: group.height, width: group.width } };
    if (!note || note.hidden) return shown;
    const box = note.getBoundingClientRect();
    const text = document.createRange();
    text.selectNodeContents(note);
    const lines = Array.from(text.getClientRects());
    const hit = document.elementFromPoint((box.left + box.right) / 2, (box.top + box.bottom) / 2);
    shown.note = { text: note.textContent, top: box.top, left: box.left, right: box.right, bottom: box.bottom,
                   lines: new Set(lines.map((line) => Math.round(line.top))).size,
                   lineHeight: lines.length ? lines[0].height : 0,
                   inWindow: box.left >= 0 && box.right <= window.innerWidth && box.top >= 0 &&
                             box.bottom <= window.innerHeight,
                   uncovered: hit === note || note.contains(hit) };
    return shown;
  }, id));
}

// Clicks the text box named `label` and types `text` into it by keys, or
// pastes it as the browser hands over the clipboard.
async function typeIntoCase(argument) {
  const [file, label, how, text] = argument.split("|").map((part) => part.replace(/_/g, " "));
  const box = await shownField(file, label);
  await box.click();
  if (how === "paste") {
    await box.evaluate((e, t) => {
      const data = new DataTransfer();
      data.setData("text/plain", t);
      e.dispatchEvent(new ClipboardEvent("paste", { clipboardData: data, bubbles: true, cancelable: true }));
    }, text);
  } else {
    await page.keyboard.type(text);
  }
  await settled(page);
  return fieldCase(file + "|" + label);
}

// The text fields of numbers the view of page `file` offers a user (opened
// when no shown view has them): their names, paths and kinds, shown rows
// only, read-only ones left out.
async function fieldsCase(file) {
  await openView(file);
  const fields = await page.evaluate(() => {
    const view = document.querySelector("div.tab-content.show");
    return Array.from(view.querySelectorAll("input[type=text][data-vqpath]"))
      .filter((f) => !f.readOnly && !f.disabled && f.getClientRects().length > 0)
      .map((f) => {
        const label = f.labels && f.labels.length ? f.labels[0].textContent.trim() : f.getAttribute("aria-label") || "";
        // The kind of value the session last wrote for it.
        const kind = f.vqShown ? f.vqShown.type : "";
        return { label, id: f.id, path: f.getAttribute("data-vqpath").split(",")[0], config: kind,
                 unit: vq.units.unitOf(f), value: f.value };
      })
      .filter((f) => (f.config === "double" || f.config === "int") && f.label);
  });
  return report({ fields });
}

async function addRowCase() {
  const strips = () => page.evaluate(() => document.querySelectorAll("ul.tab[id$=\"tw\"]").length);
  const before = await strips();
  await page.getByRole("button", { name: "Add Row", exact: true }).first().click();
  await page.waitForFunction((n) => document.querySelectorAll("ul.tab[id$=\"tw\"]").length > n, before,
                             { timeout: TIMEOUT });
  await settled(page);
  await page.waitForFunction(() => document.activeElement && document.activeElement !== document.body, null,
                             { timeout: 10000 }).catch(() => null);
  const focused = await page.evaluate(() => {
    const active = document.activeElement;
    const tools = active ? active.closest(".vq-strip-tools") : null;
    const all = Array.from(document.querySelectorAll("ul.tab[id$=\"tw\"]")).map((s) => s.id);
    return { name: active ? active.getAttribute("aria-label") || active.textContent.trim() : "",
             row: tools ? all.indexOf(tools.getAttribute("data-vqstrip")) : -1 };
  });
  return report({ before, after: await strips(), focused });
}

async function noteCase(file) {
  await openView(file);
  return report({ notes: await page.locator("div.tab-content.show .vq-legend-note").allTextContents() });
}

async function connectCase(address) {
  const [host, port] = address.split(":");
  const dialog = page.getByRole("dialog");
  const before = await page.evaluate(() => document.getElementById("seshdialogmessage").textContent);
  await dialog.getByRole("textbox", { name: "Data server address", exact: true }).fill(host);
  await page.keyboard.press("Tab");
  await dialog.getByRole("textbox", { name: "Data server port", exact: true }).fill(port);
  await page.keyboard.press("Tab");
  await settled(page);
  await dialog.getByRole("button", { name: "Connect", exact: true }).click();
  await page.waitForFunction((b) => document.getElementById("seshdialogmessage").textContent !== b, before,
                             { timeout: TIMEOUT });
  await settled(page);
  await settled(page);
  await shot("shell-dialog-connect");
  const starts = await page.evaluate(() => Array.from(document.querySelectorAll("button[data-vqstart]"))
    .map((b) => ({ name: b.textContent, enabled: !b.disabled })));
  return report(Object.assign(await page.evaluate(dialogShown), {
    message: await dialog.getByRole("status").first().innerText(), starts }));
}

async function dialogProblemCase(wanted) {
  await page.waitForFunction((w) => {
    const shown = document.getElementById("seshdialogproblem").getClientRects().length > 0;
    return shown === (w === "shown");
  }, wanted, { timeout: TIMEOUT });
  await shot("shell-dialog-problem-" + wanted);
  return report(await page.evaluate(dialogShown));
}

// Each plot in sight with the boxes of its cursors' read-outs and its
// legend, as drawn.
function plotBoxes() {
  const box = (e) => {
    const b = e.getBoundingClientRect();
    return { left: b.left, top: b.top, right: b.right, bottom: b.bottom };
  };
  return Array.from(document.querySelectorAll("div.tab-content.show svg")).filter((svg) =>
    svg.querySelector("rect.label-bg") && svg.getClientRects().length > 0).map((svg) => {
    const legend = Array.from(svg.querySelectorAll("rect.legendrect")).filter((r) => r.getClientRects().length > 0);
    return {
      id: svg.id || (svg.parentElement && svg.parentElement.id) || "",
      readouts: Array.from(svg.querySelectorAll("rect.label-bg")).filter((r) => r.getClientRects().length > 0)
        .map((r) => {
          const text = r.parentNode.querySelector("text.label");
          // The lines as drawn: the texts after the read-out's box.
          const lines = [];
          for (let e = r.nextElementSibling; e && e.matches("text.label"); e = e.nextElementSibling) lines.push(box(e));
          const drawn = lines.length ? { left: Math.min(...lines.map((l) => l.left)),
                                         top: Math.min(...lines.map((l) => l.top)),
                                         right: Math.max(...lines.map((l) => l.right)),
                                         bottom: Math.max(...lines.map((l) => l.bottom)) } : null;
          return Object.assign(box(r), { text: text ? text.textContent : "", drawn });
        }),
      legend: legend.length ? box(legend[0]) : null,
      // The Y cursors' handles, which a user takes to move them.
      handles: Array.from(svg.querySelectorAll('rect.dragbox[id$="hbox"]')).filter((r) => r.getClientRects().length > 0)
        .map((r) => Object.assign(box(r), { text: r.id })),
    };
  });
}

async function legendCase(argument) {
  const [file, how] = argument.split(",");
  if (file !== "plotter.html") await openView(file);
  await settled(page);
  await settled(page);
  if (how === "drag") {
    const before = await page.evaluate(plotBoxes);
    const plotter = before.find((p) => p.legend && p.readouts.some((r) => r.text.startsWith("Y2")));
    if (!plotter) throw new Error("no plot with a legend and a Y2 read-out: " + JSON.stringify(before));
    const target = plotter.readouts.find((r) => r.text.startsWith("Y2"));
    const from = { x: plotter.legend.left + 6, y: plotter.legend.top + 4 };
    // For a failure's message: what the press landed on and the pans the
    // page sent.
    const pressed = await page.evaluate((p) => {
      window.checkPans = [];
      if (!window.checkPansRecorded) {
        window.checkPansRecorded = true;
        const send = vq.transport.send;
        vq.transport.send = function (text) {
          if (/action=pan/.test(text)) window.checkPans.push(text.replace(/^.*?&x=/, "x=").replace(/&velocity=[^&]*/, ""));
          return send.apply(this, arguments);
        };
      }
      const e = document.elementFromPoint(p.x, p.y);
      return e ? e.localName + "#" + e.id + "." + e.getAttribute("class") : null;
    }, from);
    await page.mouse.move(from.x, from.y);
    await page.mouse.down();
    for (let i = 1; i <= 8; ++i) {
      await page.mouse.move(from.x + (target.left - plotter.legend.left) * i / 8,
                            from.y + (target.top - plotter.legend.top) * i / 8);
    }
    await page.mouse.up();
    // The legend stands where it was dropped once the session drew it there.
    await page.waitForFunction(([id, x, y]) => {
      // The plot's layer that holds the legend.
      const svg = Array.from(document.querySelectorAll("div.tab-content.show svg")).find((s) =>
        (s.id || (s.parentElement && s.parentElement.id) || "") === id && s.querySelector("rect.legendrect"));
      const rect = svg ? svg.querySelector("rect.legendrect") : null;
      if (!rect) return false;
      const b = rect.getBoundingClientRect();
      return Math.abs(b.left - x) < 3 && Math.abs(b.top - y) < 3;
    }, [plotter.id, target.left, target.top], { timeout: TIMEOUT }).catch(async (e) => {
      await shot("shell-legend-missed");
      throw new Error("the legend did not come to the read-out: " + JSON.stringify(
        { pressed, from, pans: await page.evaluate(() => window.checkPans), before: plotter,
          after: await page.evaluate(plotBoxes) }) + " " + e.message);
    });
  }
  await settled(page);
  await settled(page);
  await page.waitForTimeout(1000);
  await shot("shell-legend-" + file.replace(".html", "") + (how ? "-" + how : ""));
  return report({ plots: await page.evaluate(plotBoxes) });
}

// The shell's default layout at `size` ("800x900"), once its plots drew
// their data: each plot's read-outs and legend.
// With "top", Y1 and Y2 are put at the top of the plot first, where the
// legend stands.
async function readoutsCase(argument) {
  const [size, where] = argument.split(",");
  const [width, height] = size.split("x").map(Number);
  if (!page) await open();
  await page.setViewportSize({ width, height });
  await startCase("default");
  await settled(page);
  await settled(page);
  await page.waitForTimeout(3000);
  if (where === "top") {
    const plot = await shownPlotId();
    // The values 6 and 12 px below the plot's top, from the two Y lines
    // and their read-outs.
    const values = await page.evaluate((id) => {
      const svg = document.querySelector('[id^="' + id + '"] rect.label-bg').ownerSVGElement;
      const lines = Array.from(svg.querySelectorAll("polyline.cursor-line")).map((l) => l.getAttribute("points")
        .split(",").map(Number));
      const across = lines.filter((p) => p[1] === p[3]);
      const along = lines.filter((p) => p[0] === p[2]);
      const top = Math.min(...along.map((p) => Math.min(p[1], p[3])));
      const read = (head) => {
        const text = Array.from(svg.querySelectorAll("text.label")).map((t) => t.textContent)
          .find((t) => t.startsWith(head));
        return Number(/:\s*([-0-9.e+]+)/.exec(text)[1]);
      };
      const y1 = read("Y1"), y2 = read("Y2");
      const [p1, p2] = across.map((p) => p[1]).sort((a, b) => b - a);  // Y1 lies below Y2
      const at = (px) => y1 + (y2 - y1) * (p1 - px) / (p1 - p2);
      return [at(top + 12), at(top + 6)];
    }, plot);
    await page.evaluate(([id, v]) => {
      vq.transport.set("/local/" + id + "/cursor/horiz/0", "double", String(v[0]));
      vq.transport.set("/local/" + id + "/cursor/horiz/1", "double", String(v[1]));
    }, [plot, values]);
    await settled(page);
    await settled(page);
    await page.waitForTimeout(1500);
  }
  await settled(page);
  await shot("shell-readouts-" + size + (where ? "-" + where : ""));
  return report({ plots: await page.evaluate(plotBoxes) });
}

// Everything the page says at this moment: its connection, the message
// area, the footer's message and lights, and every message shown beside a
// field or as an alert.
function pageSays() {
  const shown = (e) => e && !e.hidden && e.getClientRects().length > 0;
  const text = (e) => (e ? e.textContent.replace(/\s+/g, " ").trim() : "");
  const area = document.getElementById("vqmessage");
  return {
    connection: text(document.getElementById("vqconnection")),
    banner: shown(area) ? text(document.getElementById("msgdialogtext")) : "",
    footer: text(document.getElementById("ftmessage")),
    lights: Array.from(document.querySelectorAll(".vq-footer-led")).map((l) => l.title + "=" +
      (l.getAttribute("data-vqvalue") || l.className.replace("vq-footer-led", "").trim())),
    fields: Array.from(document.querySelectorAll(".vq-entry-message")).filter(shown).map(text).filter(Boolean),
    alerts: Array.from(document.querySelectorAll("[role=alert]")).filter(shown).map(text).filter(Boolean),
  };
}

async function closeMessageCase() {
  await page.getByRole("button", { name: "Close the message", exact: true }).click();
  await settled(page);
  await settled(page);
  return report({ hidden: await page.locator("#vqmessage").isHidden(),
                  log: await page.evaluate(() => document.getElementById("vqlogpanel").textContent),
                  text: await page.evaluate(() => document.getElementById("msgdialogtext").textContent) });
}

// The toolbar's folder and byte count of the recording, and the longest
// count its box shows whole: the digits of the count drawn in the box's
// font against the room inside the box.
async function recordingShown() {
  const value = (id) => page.evaluate((i) => document.getElementById(i).value, id);
  const bytesRoom = await page.evaluate(() => {
    const box = document.getElementById("localstreamingbytes");
    const style = getComputedStyle(box);
    const room = box.clientWidth - parseFloat(style.paddingLeft) - parseFloat(style.paddingRight);
    const context = document.createElement("canvas").getContext("2d");
    context.font = style.font;
    let digits = 0;
    while (digits < 20 && context.measureText("8".repeat(digits + 1)).width <= room) ++digits;
    return digits;
  });
  return { folder: await value("localstreamingfolder"), bytes: Number(await value("localstreamingbytes")),
           bytesRoom };
}

// Opens `file` from the first row's "+" menu by its entry's name, and waits
// for its tab, selected.
async function openView(file) {
  const label = await page.locator("#vqviewmenu [data-vqview=\"" + file + "\"]").textContent();
  const before = await page.locator("ul.tab").first().locator("li.tabselect").count();
  await page.locator(".vq-strip-tools").first().getByRole("button", { name: "Add a view" }).click();
  await page.getByRole("menuitem", { name: label, exact: true }).click();
  await page.waitForFunction((n) => {
    const tabs = document.querySelectorAll("ul.tab")[0].querySelectorAll("li.tabselect");
    return tabs.length === n + 1 && tabs[n].classList.contains("selected") &&
      document.querySelector("div.tab-content.show") !== null;
  }, before, { timeout: TIMEOUT });
  await settled(page);
}

// The scope view set running by its Run box.
async function scopeRunCase() {
  await openView("scope.html");
  const run = page.locator("div.tab-content.show input[type=checkbox][id$=\"run\"]").first();
  await run.check();
  await settled(page);
  await page.waitForTimeout(2000);
  await shot("shell-scope-running");
  return report({ tabs: await tabNames(), checked: await run.isChecked() });
}

// Closes the selected tab of the first row by its close mark.
async function closeViewCase() {
  const strip = page.locator("ul.tab").first();
  const before = await strip.locator("li.tabselect").count();
  // The selected one, or the first when the row shows none selected.
  const selected = strip.locator("li.tabselect.selected .tabclose");
  await (await selected.count() > 0 ? selected : strip.locator("li.tabselect .tabclose").first()).click();
  await page.waitForFunction((n) => document.querySelectorAll("ul.tab")[0].querySelectorAll("li.tabselect").length === n,
                             before - 1, { timeout: TIMEOUT });
  await settled(page);
  return report({ tabs: await tabNames(), firstRow: before - 1 });
}

async function openCase(file) {
  await openView(file);
  // The view's first passes: its fields take the device's values.
  await settled(page);
  await settled(page);
  return report({ tabs: await tabNames() });
}

async function loginCase(token) {
  if (!page) await open();
  return report({ status: await loginAt(page, base, token) });
}

async function startLayoutCase(argument) {
  const [layout, deviceInterface] = argument.split(",");
  await startedSession(page, base, layout, deviceInterface, TIMEOUT);
  return report({ tabs: await tabNames() });
}

async function startRefusedCase(argument) {
  const [layout, deviceInterface] = argument.split(",");
  await startSession(page, base, layout, deviceInterface);
  const dialog = page.getByRole("dialog");
  const status = dialog.locator("#seshdialogmessage");
  await page.waitForFunction(() => document.getElementById("seshdialogmessage").textContent.trim() !== "", null,
                             { timeout: TIMEOUT }).catch(() => null);
  await settled(page);
  return report({ text: (await status.textContent()).trim(), dialog: await dialog.isVisible(), tabs: await tabNames(),
                  whole: await dialog.innerText().catch(() => "") });
}

async function tabsCase() {
  const clicked = [];
  const count = await page.locator("ul.tab > li.tabselect").count();
  for (let i = 0; i < count; ++i) {
    const tab = page.locator("ul.tab > li.tabselect").nth(i);
    await tab.scrollIntoViewIfNeeded();
    await tab.click();
    await page.waitForFunction((n) => document.querySelectorAll("ul.tab > li.tabselect")[n].classList.contains("selected"),
                               i, { timeout: TIMEOUT });
    await settled(page);
    clicked.push((await tab.textContent()).replace("\u00d7", "").trim());
  }
  return report({ clicked });
}

async function resizeCase(size) {
  const [width, height] = size.split("x").map(Number);
  await page.setViewportSize({ width, height });
  await settled(page);
  return report({ tabs: await tabNames() });
}

async function setNodeCase(argument) {
  const [node, type, value] = argument.split(",");
  await page.evaluate((a) => vq.transport.set(a.node, a.type, a.value), { node, type, value });
  await settled(page);
  await settled(page);
  return report(await page.evaluate(messageShown));
}

async function respond(word, argument) {
  if (word === "login") return loginCase(argument);
  if (word === "startlayout") return startLayoutCase(argument);
  if (word === "startrefused") return startRefusedCase(argument);
  if (word === "tabs") return tabsCase();
  if (word === "resize") return resizeCase(argument);
  if (word === "message") return report(await page.evaluate(messageShown));
  if (word === "setnode") return setNodeCase(argument);
  if (word === "scoperun") return scopeRunCase();
  if (word === "open") return openCase(argument);
  if (word === "closeview") return closeViewCase();
  if (word === "start") return startCase(argument);
  if (word === "views") return viewsCase();
  if (word === "record") return recordCase(argument);
  if (word === "recordtree") return recordTreeCase(argument);
  if (word === "recorded") return report(await recordingShown());
  if (word === "recordnone") return recordNoneCase();
  if (word === "picknodes") return pickNodesCase(argument);
  if (word === "settings") return settingsCase(argument);
  if (word === "closemessage") return closeMessageCase();
  if (word === "outrange") return outRangeCase(argument);
  if (word === "keys") return keysCase(argument);
  if (word === "layout") return layoutCase(argument);
  if (word === "cursors") return cursorsCase();
  if (word === 'cursorsmoved') return cursorsMovedCase();
  if (word === "helplink") return helpLinkCase(argument);
  if (word === "help") return helpCase(argument);
  if (word === "recordstop") return recordStopCase(argument);
  if (word === "legend") return legendCase(argument);
  if (word === "dialog") return dialogCase();
  if (word === "connect") return connectCase(argument);
  if (word === "addrow") return addRowCase();
  if (word === "note") return noteCase(argument);
  if (word === "entry") return entryCase(argument);
  if (word === "field") return fieldCase(argument);
  if (word === "notebox") return noteBoxCase(argument);
  if (word === "typeinto") return typeIntoCase(argument);
  if (word === "fields") return fieldsCase(argument);
  if (word === "choose") return chooseCase(argument);
  if (word === "tick") return tickCase(argument);
  if (word === "readouts") return readoutsCase(argument);
  if (word === "says") return report(await page.evaluate(pageSays));
  if (word === "dialogproblem") return dialogProblemCase(argument);
  if (word === "shot") {
    await shot(argument);
    return report({});
  }
  if (word === "quit") return null;
  throw new Error("unknown request " + word);
}

(async () => {
  try {
    await answerRequests(respond, async () => {
      if (page) await shot("shell-failure").catch(() => {});
      return { errors: errors.slice() };
    });
  } finally {
    if (browser) {
      await endSessions(browser);
      await browser.close();
    }
  }
})();
