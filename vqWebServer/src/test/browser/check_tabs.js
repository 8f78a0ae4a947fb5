// The lock-in and aux output tabs of the shipped pages in a real session.
// Arguments: base URL, folder for failure evidence, settings file with the
// layout, the device's interface, the time constant to type. Starts dev0
// with the layout; in the lock-in tab shows time constants as 3 dB
// bandwidths and types the time constant; in the aux tab picks the
// PID output signal for output 1; prints the line "ready" and waits until
// oscillator 1's frequency is read-only (another client lets a loop drive
// it). Prints one JSON line of what the page showed.
"use strict";
const { inContext, run, settled, fieldValue, type, startSession } = require("./kit.js");

const [base, evidence, layout, deviceInterface, timeConstant] = process.argv.slice(2);
const TIMEOUT = 60000;

const idOf = (page, selector) => page.waitForFunction((s) => {
  const e = document.querySelector(s);
  return e && e.id;
}, selector, { timeout: TIMEOUT }).then((h) => h.jsonValue());

const readOnly = (page, id) => page.evaluate((i) => {
  const e = document.getElementById(i);
  return e.readOnly || e.disabled || e.hasAttribute("readonly");
}, id);

run((browser) => inContext(browser, evidence, "tabs", async (page) => {
  await startSession(page, base, layout, deviceInterface);
  const lockin = await idOf(page, ".vq-lockin .vq-figure");
  const aux = await idOf(page, ".vq-aux .vq-figure");
  const field = (name) => "#" + lockin + name;
  await page.waitForFunction((id) => document.getElementById(id).value !== "", lockin + "demod0order",
                             { timeout: TIMEOUT });
  await type(page, field("tcbwselect"), "2");
  const bandwidthBefore = await fieldValue(page, lockin + "demod0tcbw");
  await type(page, field("demod0timeconstant"), timeConstant);
  await page.waitForFunction(([id, before]) => {
    const v = document.getElementById(id).value;
    return v !== "" && v !== before;
  }, [lockin + "demod0tcbw", bandwidthBefore], { timeout: TIMEOUT });
  await settled(page);
  const filter = { order: await fieldValue(page, lockin + "demod0order"),
                   timeConstant: await fieldValue(page, lockin + "demod0timeconstant"),
                   bandwidth: await fieldValue(page, lockin + "demod0tcbw") };

  const unitsBefore = await page.evaluate((id) => document.getElementById(id).textContent, aux + "scaleunit");
  await page.selectOption("#" + aux + "signal", "5");
  await settled(page);
  await settled(page);
  const units = { scale: await page.evaluate((id) => document.getElementById(id).textContent, aux + "scaleunit"),
                  preoffset: await page.evaluate((id) => document.getElementById(id).textContent,
                                                 aux + "preoffsetunit"),
                  before: unitsBefore };

  const frequency = lockin + "osc0freq";
  const writableBefore = !(await readOnly(page, frequency));
  process.stdout.write("ready\n");
  await page.waitForFunction((id) => {
    const e = document.getElementById(id);
    return e.readOnly || e.disabled || e.hasAttribute("readonly");
  }, frequency, { timeout: TIMEOUT });
  await page.screenshot({ path: require("path").join(evidence, "lockin-pll-locked.png") });
  const lost = (await page.evaluate(() => window.vq.transport.state())).lost;
  return { filter, units, writableBefore, lockedAfter: await readOnly(page, frequency), lost };
}));
