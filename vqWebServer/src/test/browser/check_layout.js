// The layout check on our own initial page in a real browser session, in
// one of two phases. "edit": loads the start settings, then with clicks and
// drags selects tabs, adds two (one by a click on an offer, one dragged onto
// a strip), moves one to the other row, reorders a row, closes a tab,
// resizes a row twice, adds and closes a row, and saves the settings.
// "load": a new session loads the saved settings and counts the tabs after
// every reply, uses the download link and uploads a settings file twice.
// Arguments: base URL, folder for failure evidence, the JSON argument
// {"phase", "start", "saved", "upload": path of the file to upload}. Prints
// one JSON line.
"use strict";
const fs = require("fs");
const { inContext, run, state, settled } = require("./kit.js");

const [base, evidence, argument] = process.argv.slice(2);
const input = JSON.parse(argument);
const TIMEOUT = 60000;

// Before the page's scripts: the layout as the page shows it, and the tab
// count after every reply.
function instrument() {
  window.vqCheckLayout = () => Array.from(document.querySelectorAll("div.container")).map((row) => {
    const body = document.getElementById(row.id + "pf");
    return {
      id: row.id,
      // The height the session keeps (the row itself is as high as its view).
      height: body ? body.getAttribute("data-vqheight") || body.style.height : "",
      tabs: Array.from(row.querySelectorAll("ul.tab > li.tabselect")).map((li) => {
        const label = li.querySelector("label");
        const frame = document.getElementById(li.id + "f");
        return { id: li.id, page: label ? label.className.replace(/^layout|-tab$/g, "") : "",
                 selected: li.classList.contains("selected"),
                 visible: !!frame && getComputedStyle(frame).display !== "none" };
      }),
    };
  });
  window.vqCheckPages = () => window.vqCheckLayout().map((row) => row.tabs.map((tab) => tab.page));
  window.vqTabCounts = [];
  window.vqSaveTexts = [];
  document.addEventListener("DOMContentLoaded", () => {
    const apply = window.vq.replies.applyReply;
    window.vq.replies.applyReply = (text, observe) => {
      const doc = apply(text, observe);
      window.vqTabCounts.push(document.querySelectorAll("li.tabselect").length);
      const saveText = document.getElementById("lssavetext").value;
      if (window.vqSaveTexts[window.vqSaveTexts.length - 1] !== saveText) window.vqSaveTexts.push(saveText);
      return doc;
    };
  });
}

const layout = (page) => page.evaluate(() => window.vqCheckLayout());

// The tab pages of each row, as short names ("one" for layoutone.html).
async function waitForPages(page, expected) {
  await page.waitForFunction((e) => JSON.stringify(window.vqCheckPages()) === e, JSON.stringify(expected),
                             { timeout: TIMEOUT });
  await settled(page);
  return layout(page);
}

async function typeInto(page, id, value) {
  await page.fill("#" + id, value);
  await page.press("#" + id, "Tab");
}

async function chooseSettings(page, name) {
  await typeInto(page, "lsdevice", "dev0");
  await typeInto(page, "lswithdevice", "0");
  await typeInto(page, "lsfile", name);
  await settled(page);
}

async function center(page, selector) {
  const box = await page.locator(selector).boundingBox();
  return { x: box.x + box.width / 2, y: box.y + box.height / 2 };
}

// Pressed at the middle of `selector`, moved in steps and released at `to`.
async function dragTo(page, selector, to) {
  const from = await center(page, selector);
  await page.mouse.move(from.x, from.y);
  await page.mouse.down();
  await page.mouse.move(from.x + (to.x - from.x) / 2, from.y + (to.y - from.y) / 2, { steps: 4 });
  await page.mouse.move(to.x, to.y, { steps: 4 });
  await page.mouse.up();
}

// Just inside the left edge of a row's first tab button: the front.
async function frontOf(page, rowId) {
  const box = await page.locator("#" + rowId + "tw > li.tabselect").first().boundingBox();
  return { x: box.x + 3, y: box.y + box.height / 2 };
}

const tabOf = (row, name) => row.tabs.find((tab) => tab.page === name).id;

async function edit(page) {
  await page.goto(base + "/");
  await settled(page);
  await chooseSettings(page, input.start);
  await page.click("#lsload");
  const steps = { loaded: await waitForPages(page, [["one", "two"], ["three"]]) };
  let [a, b] = steps.loaded;

  await page.click("#" + tabOf(a, "one") + " > label");
  await page.waitForFunction((id) => window.vqCheckLayout()[0].tabs.find((t) => t.id === id).visible,
                             tabOf(a, "one"), { timeout: TIMEOUT });
  await settled(page);
  steps.selected = await layout(page);

  // A click on an offer adds to the row last used.
  await page.click("#" + tabOf(b, "three") + " > label");
  await page.click("#offertwo");
  steps.offered = await waitForPages(page, [["one", "two"], ["three", "two"]]);
  await dragTo(page, "#offerfour", await frontOf(page, a.id));
  steps.dropped = await waitForPages(page, [["four", "one", "two"], ["three", "two"]]);

  [a, b] = steps.dropped;
  steps.movedId = tabOf(a, "one");
  await dragTo(page, "#" + steps.movedId, await frontOf(page, b.id));
  steps.moved = await waitForPages(page, [["four", "two"], ["one", "three", "two"]]);

  b = steps.moved[1];
  await dragTo(page, "#" + b.tabs[2].id, await frontOf(page, b.id));
  steps.sorted = await waitForPages(page, [["four", "two"], ["two", "one", "three"]]);

  await page.click("#" + tabOf(steps.sorted[1], "three") + " .tabclose");
  steps.closed = await waitForPages(page, [["four", "two"], ["two", "one"]]);

  // Up past what the tabs need, then down.
  a = steps.closed[0];
  for (const [name, by] of [["shrunk", -150], ["resized", 80]]) {
    const separator = await center(page, "#" + a.id + " > .separator-evt");
    await dragTo(page, "#" + a.id + " > .separator-evt", { x: separator.x, y: separator.y + by });
    await settled(page);
    steps[name] = await layout(page);
  }

  // "Add Row" is a button a keyboard reaches and presses.
  await page.locator("#" + a.id + "fr").getByRole("button", { name: "Add Row" }).press("Enter");
  await page.waitForFunction(() => window.vqCheckLayout().length === 3, null, { timeout: TIMEOUT });
  await settled(page);
  steps.rowAdded = await layout(page);
  await page.click("#" + steps.rowAdded[2].id + "fr .tabrowclose");
  await page.waitForFunction(() => window.vqCheckLayout().length === 2, null, { timeout: TIMEOUT });
  steps.rowClosed = await waitForPages(page, [["four", "two"], ["two", "one"]]);

  await typeInto(page, "lsfile", input.saved);
  await settled(page);
  await page.click("#lssave");
  // The button's text says "Saving" until the file is written.
  await page.waitForFunction(() => window.vqSaveTexts.slice(-2).join() === "Saving,Save", null, { timeout: TIMEOUT });
  return steps;
}

async function waitForText(page, id, text) {
  await page.waitForFunction(([i, t]) => document.getElementById(i).textContent.indexOf(t) >= 0, [id, text],
                             { timeout: TIMEOUT });
  return page.evaluate((i) => document.getElementById(i).textContent, id);
}

// The file a user picks, handed to the field as the browser does. Playwright
// cannot set the files of a field on an XHTML page (its tag name is
// lower-case there), so the field gets them through a DataTransfer.
async function chooseFile(page, id, name, content) {
  await page.evaluate(([i, n, c]) => {
    const field = document.getElementById(i);
    const chosen = new DataTransfer();
    chosen.items.add(new File([c], n, { type: "text/xml" }));
    field.files = chosen.files;
    field.dispatchEvent(new Event("change", { bubbles: true }));
  }, [id, name, content]);
}

async function load(page) {
  await page.goto(base + "/");
  await settled(page);
  await chooseSettings(page, input.saved);
  await page.click("#lsload");
  await page.waitForFunction(() => document.querySelectorAll("li.tabselect").length === 4, null,
                             { timeout: TIMEOUT });
  await settled(page);
  await settled(page);
  const shown = { loaded: await layout(page), counts: await page.evaluate(() => window.vqTabCounts) };

  const [file] = await Promise.all([page.waitForEvent("download", { timeout: TIMEOUT }), page.click("#lsdownload")]);
  shown.download = file.suggestedFilename();

  const content = fs.readFileSync(input.upload, "utf8");
  await chooseFile(page, "lsupload", "uploaded.xml", content);
  shown.first = await waitForText(page, "msgtext", "Saving uploaded settings file uploaded.xml");
  shown.firstTitle = await page.evaluate(() => document.getElementById("msgtitle").value);
  await chooseFile(page, "lsupload", "uploaded.xml", content);
  shown.second = await waitForText(page, "msgtext", "saving as 'uploaded_1.xml'");
  await settled(page);
  return shown;
}

run((browser) => inContext(browser, evidence, "layout-" + input.phase, async (page) => {
  await page.addInitScript(instrument);
  const shown = await (input.phase === "edit" ? edit(page) : load(page));
  const last = await state(page);
  return { shown, token: last.token, lost: last.lost, applyFailures: last.applyFailures };
}));
