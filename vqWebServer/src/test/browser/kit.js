// The browser kit of the web server's checks: the system's Chromium through
// playwright-core, a new context per check that reaches 127.0.0.1 only, the
// page console collected, and on failure a screenshot and the console kept
// in the evidence folder.
"use strict";
const fs = require("fs");
const path = require("path");
const readline = require("readline");
const { chromium } = require("playwright-core");

function launch() {
  return chromium.launch({
    executablePath: "/usr/bin/chromium",
    headless: true,
    args: ["--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run", "--disable-background-networking",
           "--disable-component-update", "--disable-sync"],
  });
}

// A new context of `browser` whose pages reach the server under test only.
async function loopbackContext(browser) {
  const context = await browser.newContext();
  await context.route("**/*", (route) => {
    const url = new URL(route.request().url());
    return url.hostname === "127.0.0.1" ? route.continue() : route.abort();
  });
  return context;
}

// Runs `check(page, context, console)` in a new context of `browser`; its
// result is returned, with the console lines under "console". `name` names
// the evidence files.
async function inContext(browser, evidence, name, check) {
  const context = await loopbackContext(browser);
  const lines = [];
  const page = await context.newPage();
  page.on("console", (m) => lines.push(m.type() + ": " + m.text()));
  page.on("pageerror", (e) => lines.push("pageerror: " + e.message));
  try {
    const result = await check(page, context, lines);
    result.console = lines;
    if (process.env.VQ_HOLD_PAGES === "1") await hold(result);
    return result;
  } catch (e) {
    fs.mkdirSync(evidence, { recursive: true });
    await page.screenshot({ path: path.join(evidence, name + ".png") }).catch(() => {});
    fs.writeFileSync(path.join(evidence, name + "-console.txt"), lines.join("\n") + "\n");
    throw new Error(name + " failed: " + e + "\nconsole:\n" + lines.join("\n"));
  } finally {
    await context.close();
  }
}

// Ends the session of every page of `browser` as a closing page does, and
// waits for the server's answer: closing the browser itself fires no
// pagehide, and a session left to its time-out keeps a place of the web
// server's per-address share for minutes.
async function endSessions(browser) {
  for (const context of browser.contexts()) {
    for (const page of context.pages()) {
      await page.evaluate(async () => {
        const token = window.vq.transport && window.vq.transport.state().token;
        if (!token) return;
        await fetch("/?action=unload", { method: "POST", cache: "no-store", headers: { "vqSessionId": token } });
      }).catch(() => {});
    }
  }
}

// Runs `body(browser)`, prints its result as one JSON line; failures go to
// stderr with exit code 1.
async function run(body) {
  const browser = await launch();
  try {
    process.stdout.write(JSON.stringify(await body(browser)) + "\n");
  } catch (e) {
    process.stderr.write("browser check failed: " + (e && e.stack ? e.stack : e) + "\n");
    process.exitCode = 1;
  } finally {
    await browser.close();
  }
}

// Prints the line "holding" with `result` as JSON and keeps the pages open
// until the driver's input ends, so that the test can read their sessions
// while they live: a closing page ends its session. inContext holds so when
// VQ_HOLD_PAGES is 1.
function hold(result) {
  process.stdout.write("holding " + JSON.stringify(result) + "\n");
  return new Promise((resolve) => {
    process.stdin.on("end", resolve);
    process.stdin.on("close", resolve);
    process.stdin.resume();
  });
}

// The page's transport state, and the value of the field `id`.
const state = (page) => page.evaluate(() => window.vq.transport.state());
// A field's value: the number as the server sent it where the field shows
// it scaled, with its unit.
const fieldValue = (page, id) => page.evaluate((i) => {
  const field = document.getElementById(i);
  return field.hasAttribute("data-vqraw") ? field.getAttribute("data-vqraw") : field.value;
}, id);

// What a user reads beside the panel label `label` of the shown tab: the
// value cell's text, and the glyph and colour of an indicator in it.
const readout = (page, label) => page.evaluate((name) => {
  const cell = Array.from(document.querySelectorAll(".tab-content.show td.flabel"))
      .find((c) => c.textContent.trim() === name && c.offsetParent !== null);
  const value = cell && cell.nextElementSibling;
  if (!value) return null;
  const led = value.querySelector(".vq-led");
  const glyph = led ? getComputedStyle(led, "::before") : null;
  return { text: value.innerText.trim(), led: glyph ? { content: glyph.content, color: glyph.color } : null };
}, label);

// The window made `size` ("<width>x<height>") as a user drags it; the
// session hears of the new size and fits its figures to it.
async function resizeWindow(page, size) {
  const [width, height] = size.split("x").map(Number);
  await page.setViewportSize({ width, height });
  await settled(page);
  await settled(page);
  return { size };
}

// Waits until what the page queued has gone out and two more replies came.
async function settled(page, timeout = 60000) {
  const { polls } = await state(page);
  await page.waitForFunction((p) => {
    const s = window.vq.transport.state();
    return s.queued === 0 && s.polls >= p + 2;
  }, polls, { timeout });
}

// Waits until the page has polled a few times; its transport's state.
async function polling(page, timeout = 60000) {
  await page.waitForFunction(() => window.vq.transport && window.vq.transport.state().polls >= 3, null, { timeout });
  return state(page);
}

// Types `text` into a field as a user does (leaving it sends it), or picks
// the option of that value in a select list (else of that label: a list
// may label its values "1", "2" … for codes 0, 1 …), and waits until the
// session has it.
async function type(page, selector, text) {
  if (await page.$eval(selector, (e) => e.localName === "select")) {
    const byValue = await page.$eval(selector, (e, v) => Array.from(e.options).some((o) => o.value === v), text);
    await page.selectOption(selector, byValue ? { value: text } : { label: text });
  } else {
    await page.fill(selector, text);
    await page.press(selector, "Tab");
  }
  await settled(page);
}

// Chooses the signal of node path `path` (with its signal name) in a view's
// add-signal row as a user does: the listed signal of that path, or the
// listed one whose unit the channel choice fills in, and that channel.
async function chooseSignal(page, view, path) {
  const choice = await page.$eval("#" + view + "signaltoadd", (select, wanted) => {
    for (const option of select.options) {
      if (option.value === wanted) return { signal: wanted, channel: null };
      const [before, after] = option.value.split("_channel_");
      if (after === undefined || !wanted.startsWith(before) || !wanted.endsWith(after)) continue;
      const channel = wanted.slice(before.length, wanted.length - after.length);
      if (/^[0-9]+$/.test(channel)) return { signal: option.value, channel };
    }
    return null;
  }, path);
  if (!choice) throw new Error("no signal of the add-signal row names " + path);
  await type(page, "#" + view + "signaltoadd", choice.signal);
  if (choice.channel !== null) await type(page, "#" + view + "channelselect", choice.channel);
}

// Opens the page of `base` and starts the session for dev0 on
// `deviceInterface` with the saved settings `layout`, as the page's start
// form does.
async function startSession(page, base, layout, deviceInterface) {
  await page.goto(base + "/");
  await page.waitForFunction(() => window.vq.transport !== undefined);
  await page.evaluate((a) => {
    vq.transport.set("/local/seshdialog/selecteddevice", "string", "dev0");
    vq.transport.set("/local/seshdialog/selectedinterface", "string", a.deviceInterface);
    vq.transport.set("/local/seshdialog/selectedsetting", "string", a.layout);
    vq.transport.set("/local/sessiondialog/start", "int", "1");
  }, { layout, deviceInterface });
}

// Waits until `page` has opened with a session of its own (the login's
// pages, and the page while it loads, have none).
const sessionOpened = (page, timeout = 60000) =>
  page.waitForFunction(() => document.body !== null && (document.body.getAttribute("data-vqsession") || "") !== "",
                       null, { timeout });

// Opens the address the server prints ("/?token=…"), which logs the
// browser in and leads on to the page; the answer's status once the page
// has its session.
async function loginAt(page, base, token) {
  const response = await page.goto(base + "/?token=" + encodeURIComponent(token));
  await sessionOpened(page);
  return response.status();
}

// startSession, and waits until the dialog has closed, the tabs show and
// the page has settled.
async function startedSession(page, base, layout, deviceInterface, timeout = 60000) {
  await startSession(page, base, layout, deviceInterface);
  await page.getByRole("dialog").waitFor({ state: "hidden", timeout });
  await page.waitForFunction(() => document.querySelectorAll("ul.tab > li.tabselect").length > 0, null, { timeout });
  await settled(page);
}

// Clicks the i-th tab's name, away from its close button; the session may
// rewrite the strip meanwhile, so the button is looked up anew.
async function clickTab(page, index) {
  for (let tries = 0; ; ++tries) {
    try {
      const buttons = await page.$$("ul.tab > li.tabbtn");
      await buttons[index].click({ position: { x: 6, y: 6 }, timeout: 10000 });
      return;
    } catch (e) {
      if (tries >= 3) throw e;
      await page.waitForTimeout(500);
    }
  }
}

// Answers the test's requests, one line each on stdin ("<word> <argument>"),
// with one JSON line each on stdout, until `respond` answers null. A failure
// is answered with its text and what `explain` adds to it.
async function answerRequests(respond, explain = async () => ({})) {
  const lines = readline.createInterface({ input: process.stdin });
  for await (const line of lines) {
    const [word, argument] = line.trim().split(" ");
    let answer;
    try {
      answer = await respond(word, argument);
    } catch (e) {
      answer = Object.assign({ error: String(e) }, await explain(e));
    }
    if (answer === null) {
      lines.close();
      return;
    }
    process.stdout.write(JSON.stringify(answer) + "\n");
  }
}

// What is opened over or beside the views, how, how it shows that it is
// open, and how it is closed again.
const OPENED = [
  { part: "session-dialog", selector: "#vqsessionbox", open: "#vqsessionopen", close: "#seshdialogclose",
    shown: () => document.getElementById("vqsessionbox").open &&
      document.querySelectorAll("#dialogDevicesBody tr").length > 0 },
  { part: "node-tree", selector: "#tbnodepicker", open: "#tbnodesopen", close: "#tbnodesclose",
    shown: () => !document.getElementById("tbnodepicker").hidden &&
      document.querySelectorAll("#tbrecnodes li").length > 0 },
  { part: "view-menu", selector: "#vqviewmenu", open: ".vq-strip-tools button.vq-addview",
    close: ".vq-strip-tools button.vq-addview",
    shown: () => !document.getElementById("vqviewmenu").hidden },
  { part: "command-log", selector: "#vqlogpanel", open: "#ftlogtoggle", close: "#ftlogtoggle",
    shown: () => !document.getElementById("vqlogpanel").hidden },
];

// Lays the style sheet `css` over the page's, in place of the one laid
// before: the benchmarks' other ways of painting a page.
function overlayStyle(page, css) {
  return page.evaluate((text) => {
    let sheet = document.getElementById("vq-bench-variant");
    if (!sheet) {
      sheet = document.createElement("style");
      sheet.id = "vq-bench-variant";
      document.head.appendChild(sheet);
    }
    sheet.textContent = text;
  }, css);
}

module.exports = { OPENED, clickTab, launch, overlayStyle, loopbackContext, inContext, run, hold, settled, state, fieldValue,
                   readout, resizeWindow,
                   polling, type, chooseSignal, startSession, startedSession, sessionOpened, loginAt, answerRequests,
                   endSessions };
