// A page of another site, served on a second loopback address, tries what a
// hostile page can do with the user's browser: open many sessions with
// no-cors fetches, drive the instrument with a session key it learnt (an
// image, a no-cors fetch, a form sent into a frame) and frame our page. Then
// the user's own page opens. Prints what each attempt got.
// Usage: node check_foreign.js <base> <foreign page URL> <evidence dir>
"use strict";
const { run, inContext } = require("./kit");

const [base, attack, evidence] = process.argv.slice(2);

run((browser) =>
  inContext(browser, evidence, "foreign", async (page, context) => {
    const hosts = [new URL(base).hostname, new URL(attack).hostname];
    await context.unrouteAll();
    await context.route("**/*", (route) =>
      hosts.includes(new URL(route.request().url()).hostname) ? route.continue() : route.abort());
    await page.goto(attack);
    await page.waitForFunction(() => window.attackDone === true, null, { timeout: 60000 });
    const attempts = await page.evaluate(() => window.attempts);
    // The frame of our page stays empty: the browser refused to show it.
    const framed = page.frames().filter((f) => f.name() === "framed")[0];
    const framedUrl = framed ? framed.url() : "";
    // Whether the frame holds our page (its session element), or the
    // browser's own notice that it was refused.
    let framedOurs = null;
    try {
      framedOurs = framed ? await framed.evaluate(() => document.querySelector("[data-vqsession]") !== null) : null;
    } catch (e) {
      framedOurs = null;
    }
    const own = await page.goto(base + "/");
    return { attempts, framedUrl, framedOurs, ownStatus: own.status(),
             ownToken: await page.evaluate(() => (document.body.getAttribute("data-vqsession") || "")) };
  }));
