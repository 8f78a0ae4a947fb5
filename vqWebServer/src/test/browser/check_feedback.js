// The feedback tabs' driver: opens the real session's page in Chromium with
// the saved layout holding the PID and the PLL tab, then answers the test's
// requests, one line each on stdin, with one JSON line on stdout:
//   "pidtc <P> <Ti>"        types P and Ti in the PID tab's time-constant form
//   "pidtoadvisor"          presses "to advisor"; the advisor's copy and its
//                           drawn Bode response before and after
//   "pidtodevice <P> <I> <D>"  types the advisor's gains and presses "to device"
//   "plltodevice <bw> <order>" types the advisor's filter and presses "to device"
//   "wheel"                 turns the wheel over the amplitude plot; both plots'
//                           frequency labels and grid before and after
//   "quit"
// Arguments: the web server's base URL, the evidence folder, the layout's
// settings name, the device's interface.
"use strict";
const readline = require("readline");
const kit = require("./kit.js");

const [base, evidence, layout, deviceInterface] = process.argv.slice(2);

async function figureOf(page, kind) {
  return page.waitForFunction((k) => {
    const f = document.querySelector(".vq-" + k + " .vq-figure");
    return f && f.id && document.getElementById(f.id + (k === "pid" ? "p0" : "pamp0")) ? f.id : null;
  }, kind, { timeout: 60000 }).then((h) => h.jsonValue());
}

// The first wave path of a plot, empty when none is drawn yet.
const waveOf = (page, plot) => page.evaluate((id) => {
  const wave = document.querySelector("#" + id + " path.wave, #" + id + " polygon.wave");
  return wave ? wave.getAttribute("d") || wave.getAttribute("points") || "" : "";
}, plot);

// What shows a plot's frequency window: its visible tick labels and the
// positions of its vertical grid lines.
const windowOf = (page, plot) => page.evaluate((id) => {
  const labels = [];
  document.querySelectorAll("#" + id + " svg text").forEach((t) => {
    if (t.getBoundingClientRect().width > 0) labels.push(t.textContent);
  });
  const grid = [];
  document.querySelectorAll("#" + id + " svg line, #" + id + " svg path").forEach((l) => {
    if (!l.classList.contains("wave")) grid.push(l.getAttribute("d") || [l.getAttribute("x1"), l.getAttribute("x2")].join());
  });
  return { labels: labels.join("|"), grid: grid.join("|") };
}, plot);

async function press(page, id) {
  await page.click("#" + id);
  await kit.settled(page);
}

async function setBox(page, id, on) {
  if ((await page.isChecked("#" + id)) !== on) await press(page, id);
}

async function check(page, context, consoleLines) {
  await kit.startSession(page, base, layout, deviceInterface);
  const pid = await figureOf(page, "pid");
  const pll = await figureOf(page, "pll");
  await kit.settled(page);
  const lines = readline.createInterface({ input: process.stdin });
  for await (const line of lines) {
    const [word, ...args] = line.trim().split(" ");
    let answer;
    try {
      answer = await respond(word, args);
    } catch (e) {
      answer = { error: String(e), console: consoleLines.slice(-20) };
    }
    if (answer === null) break;
    process.stdout.write(JSON.stringify(answer) + "\n");
  }
  lines.close();
  return { pid, pll };

  async function respond(word, args) {
    if (word === "pidtc") {
      await setBox(page, pid + "tc", true);
      await kit.type(page, "#" + pid + "p", args[0]);
      await kit.type(page, "#" + pid + "i", args[1]);
      return { tc: await page.isChecked("#" + pid + "tc") };
    }
    if (word === "pidtoadvisor") {
      const plot = pid + "p0";
      await page.waitForFunction((id) => document.querySelector("#" + id + " .wave"), plot, { timeout: 30000 });
      const before = await waveOf(page, plot);
      await press(page, pid + "toadvisor");
      await page.waitForFunction((a) => {
        const w = document.querySelector("#" + a.plot + " .wave");
        return w && (w.getAttribute("d") || "") !== a.before;
      }, { plot, before }, { timeout: 30000 });
      return { before, after: await waveOf(page, plot), advisorP: await kit.fieldValue(page, pid + "ap"),
               advisorI: await kit.fieldValue(page, pid + "ai") };
    }
    if (word === "pidtodevice") {
      await setBox(page, pid + "tc", false);
      await kit.type(page, "#" + pid + "ap", args[0]);
      await kit.type(page, "#" + pid + "ai", args[1]);
      await kit.type(page, "#" + pid + "ad", args[2]);
      await press(page, pid + "todevice");
      return { ok: true };
    }
    if (word === "plltodevice") {
      await setBox(page, pll + "manualcoeff", true);
      await kit.type(page, "#" + pll + "demodbw", args[0]);
      await kit.type(page, "#" + pll + "aorder", args[1]);
      await press(page, pll + "todevice");
      // The tab puts its button back once the transfer is done.
      const back = await page.waitForFunction((id) => !document.getElementById(id).checked, pll + "todevice",
                                              { timeout: 5000 }).then(() => true, () => false);
      return { button: !back };
    }
    if (word === "wheel") {
      const amplitude = pll + "pamp0";
      const phase = pll + "pphase0";
      const before = { amplitude: await windowOf(page, amplitude), phase: await windowOf(page, phase) };
      // The plot in sight first, as a user scrolls to it: the row grows with
      // its panel, and the steps before may have scrolled the page.
      await page.locator("#" + amplitude + " svg").first().scrollIntoViewIfNeeded();
      const box = await page.locator("#" + amplitude + " svg").first().boundingBox();
      await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
      await page.mouse.wheel(0, -300);
      await kit.settled(page);
      await kit.settled(page);
      const after = { amplitude: await windowOf(page, amplitude), phase: await windowOf(page, phase) };
      return { before, after };
    }
    if (word === "quit") return null;
    throw new Error("unknown request " + word);
  }
}

kit.run((browser) => kit.inContext(browser, evidence, "feedback", check));
