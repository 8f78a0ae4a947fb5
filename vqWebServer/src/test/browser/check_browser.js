// Drives the system's Chromium through playwright-core over the browser
// check page. Arguments: base URL, new frequency, folder for failure
// evidence. Prints one JSON line of what the page showed.
"use strict";
const fs = require("fs");
const path = require("path");
const { chromium } = require("playwright-core");

const [base, frequency, evidence] = process.argv.slice(2);

async function waitState(page, wanted) {
  await page.waitForFunction((w) => document.getElementById("state").textContent === w, wanted,
                             { timeout: 60000 });
}

async function main() {
  const browser = await chromium.launch({
    executablePath: "/usr/bin/chromium",
    headless: true,
    args: ["--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run", "--disable-background-networking",
           "--disable-component-update", "--disable-sync"],
  });
  const context = await browser.newContext();
  // Pages come from the server under test only.
  await context.route("**/*", (route) => {
    const url = new URL(route.request().url());
    return url.hostname === "127.0.0.1" ? route.continue() : route.abort();
  });
  const console = [];
  const page = await context.newPage();
  page.on("console", (m) => console.push(m.type() + ": " + m.text()));
  page.on("pageerror", (e) => console.push("pageerror: " + e.message));
  const result = {};
  try {
    await page.goto(base + "/browsercheck.xml");
    await waitState(page, "polled");
    result.opening = await page.textContent("#opening");
    result.freqPath = await page.textContent("#freqpath");
    result.freqBefore = Number(await page.textContent("#freq"));
    await page.evaluate((v) => window.vqCheck.setFrequency(v), frequency);
    await waitState(page, "set");
    await page.evaluate(() => window.vqCheck.pollAgain());
    await waitState(page, "polled");
    result.freqAfter = Number(await page.textContent("#freq"));
    await page.evaluate(() => window.vqCheck.pollUnknownSession());
    await waitState(page, "error");
    result.errorKind = Number(await page.textContent("#errorkind"));
    result.errorStatus = Number(await page.textContent("#errorstatus"));

    const help = await context.newPage();
    help.on("pageerror", (e) => console.push("help pageerror: " + e.message));
    const reply = await help.goto(base + "/help");
    result.helpStatus = reply.status();
    result.helpTitle = await help.title();
    result.helpSections = await help.$$eval("section", (all) => all.map((s) => s.id).sort());
    result.console = console;
    process.stdout.write(JSON.stringify(result) + "\n");
  } catch (e) {
    fs.mkdirSync(evidence, { recursive: true });
    await page.screenshot({ path: path.join(evidence, "browsercheck.png") }).catch(() => {});
    fs.writeFileSync(path.join(evidence, "console.txt"), console.join("\n") + "\n");
    process.stderr.write("browser check failed: " + e + "\nconsole:\n" + console.join("\n") + "\n");
    process.exitCode = 1;
  } finally {
    await browser.close();
  }
}

main();
