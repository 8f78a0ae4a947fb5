// The login against pages of other sites and programs on other ports, in
// one browser: a full-access page of ours stays open in its own tab while
// the other tabs follow a link of another site, continue or confirm what it
// asks, log in at another server and take cookies another program sets.
// One request line in, one JSON line out (kit.answerRequests); every answer
// carries the browser's cookies of the server's host and the script
// errors of the full page.
// Arguments: base URL, folder for the screenshots.
//   login <token>  - the full page opens the address the server prints
//                    ("/?token=…") and waits for its session
//   start <layout>,<interface> - the full page (reloaded) starts its session
//                    for dev0 with the saved UI settings `layout`
//   set <frequency> - the full page sets oscillator 1's frequency as its
//                    fields do; reports its message area after two replies
//   link <url>     - a new tab opens the page of another site at `url` and
//                    clicks its first link; reports the heading it leads to
//   continue [n]   - that tab (or the n-th such tab, from 0) clicks
//                    "Continue the login"; reports the heading and the
//                    alert then
//   confirm        - that tab clicks "Log in with view-only access" and waits
//                    for the page it leads to; reports its session element
//   visit <url>    - a new tab opens `url` (another program, another
//                    server's login address) and closes
//   look <url>     - a new tab opens `url`; reports its status, its heading,
//                    its alert and its text as a user reads them, and closes
//   quit
"use strict";
const fs = require("fs");
const path = require("path");
const { launch, answerRequests, settled, startedSession, sessionOpened, loginAt, endSessions } = require("./kit.js");

const [base, shots] = process.argv.slice(2);
const TIMEOUT = 60000;
// This server's host and the other site's.
const HOSTS = ["127.0.0.1", "127.0.0.7"];

let browser = null;
let context = null;
let page = null;
let other = null;
// The tabs `link` opened, in order.
const linked = [];
const errors = [];

async function open() {
  browser = await launch();
  context = await browser.newContext();
  await context.route("**/*", (route) =>
    HOSTS.includes(new URL(route.request().url()).hostname) ? route.continue() : route.abort());
  page = await context.newPage();
  page.on("pageerror", (e) => errors.push("pageerror: " + e.message));
  page.on("console", (m) => { if (m.type() === "error") errors.push("console: " + m.text()); });
}

async function report(answer) {
  // All of this host's, whatever their path.
  const host = new URL(base).hostname;
  const cookies = (await context.cookies()).filter((c) => c.domain === host)
    .map((c) => ({ name: c.name, value: c.value, path: c.path }));
  return Object.assign(answer, { cookies, errors: errors.slice() });
}

async function loginCase(token) {
  if (!page) await open();
  return report({ status: await loginAt(page, base, token) });
}

async function startCase(argument) {
  const [layout, deviceInterface] = argument.split(",");
  await startedSession(page, base, layout, deviceInterface, TIMEOUT);
  return report({});
}

// The message dialog's text: a refusal shows there.
const messages = () => page.evaluate(() => {
  const text = document.getElementById("msgdialogtext");
  return text ? text.textContent : "";
});

async function setCase(frequency) {
  await page.evaluate((f) => vq.transport.set("/dev0/oscs/0/freq", "double", f), frequency);
  await settled(page);
  await settled(page);
  return report({ text: await messages() });
}

async function heading(tab) {
  await tab.getByRole("heading", { level: 1 }).waitFor({ timeout: TIMEOUT });
  return (await tab.getByRole("heading", { level: 1 }).textContent()).trim();
}

async function shot(tab, name) {
  fs.mkdirSync(shots, { recursive: true });
  await tab.screenshot({ path: path.join(shots, name + ".png") });
}

async function linkCase(url) {
  other = await context.newPage();
  linked.push(other);
  await other.goto(url);
  await other.getByRole("link").first().click();
  await other.waitForLoadState("load");
  const shown = await heading(other);
  await shot(other, "login-sites-link");
  return report({ heading: shown, url: other.url() });
}

async function continueCase(argument) {
  const tab = argument ? linked[Number(argument)] : other;
  await tab.getByRole("button", { name: "Continue the login" }).click();
  await tab.waitForLoadState("load");
  const shown = await heading(tab);
  const alerts = tab.getByRole("alert");
  const alert = (await alerts.count()) > 0 ? (await alerts.first().textContent()).trim() : "";
  await shot(tab, "login-sites-continue" + (argument || ""));
  return report({ heading: shown, alert });
}

async function confirmCase() {
  await other.getByRole("button", { name: "Log in with view-only access" }).click();
  await sessionOpened(other, TIMEOUT);
  return report({ url: other.url() });
}

async function visitCase(url) {
  const tab = await context.newPage();
  const response = await tab.goto(url);
  const status = response.status();
  await tab.close();
  return report({ status });
}

async function lookCase(url) {
  const tab = await context.newPage();
  const response = await tab.goto(url);
  const status = response.status();
  const shown = await heading(tab);
  const alert = (await tab.getByRole("alert").textContent()).trim();
  const text = await tab.locator("body").innerText();
  await shot(tab, "login-sites-look");
  await tab.close();
  return report({ status, heading: shown, alert, text });
}

async function respond(word, argument) {
  if (word === "login") return loginCase(argument);
  if (word === "start") return startCase(argument);
  if (word === "set") return setCase(argument);
  if (word === "link") return linkCase(argument);
  if (word === "continue") return continueCase(argument);
  if (word === "confirm") return confirmCase();
  if (word === "visit") return visitCase(argument);
  if (word === "look") return lookCase(argument);
  if (word === "quit") return null;
  throw new Error("unknown request " + word);
}

(async () => {
  try {
    await answerRequests(respond, async () => {
      if (page) await shot(page, "login-sites-failure").catch(() => {});
      if (other) await shot(other, "login-sites-other-failure").catch(() => {});
      return { errors: errors.slice() };
    });
  } finally {
    if (browser) {
      await endSessions(browser);
      await browser.close();
    }
  }
})();
