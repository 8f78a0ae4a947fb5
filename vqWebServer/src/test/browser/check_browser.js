// Drives the system's Chromium through playwright-core over the browser
// check page. Arguments: base URL, new frequency, folder for failure
// evidence. Prints one JSON line of what the page showed.
"use strict";
const { inContext, run } = require("./kit.js");

const [base, frequency, evidence] = process.argv.slice(2);

async function waitState(page, wanted) {
  await page.waitForFunction((w) => document.getElementById("state").textContent === w, wanted,
                             { timeout: 60000 });
}

run((browser) => inContext(browser, evidence, "browsercheck", async (page, context, console) => {
  const result = {};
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
  return result;
}));
