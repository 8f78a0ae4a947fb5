// The boxcar tab check's driver: opens the real session's page in Chromium
// with the saved layout holding the boxcar tab, finds the analyser stopped
// as the device had it, presses Run as a user does, waits until the
// analyser's wave is drawn in the tab's plot, places the plot's two vertical cursors
// and presses the tab's button that copies them into the gate, printing
// what the page showed as one JSON line; at the next line on its input it
// enters, by their names, the gate's width in samples and its start as a
// time, the baseline's start as a phase after the gate's and the
// analyser's width, and prints a second line; at the line after, it
// presses "Baseline from cursor" and "Reset window", shows the rate instead
// of its limit and picks the second oscillator, and prints a third; then,
// at each line "locked" or "free", waits until the analyser's input and
// oscillator lists are disabled or enabled and prints which they are.
// Arguments: the web server's base URL, the evidence folder, the layout's
// settings name, the device's interface, the two cursor positions.
"use strict";
const readline = require("readline");
const kit = require("./kit.js");

const [base, evidence, layout, deviceInterface, cursor0, cursor1] = process.argv.slice(2);

// What the tab shows of its analyser, for a wave that did not come: the run
// buttons, the wave elements with their point counts, the read-outs, the
// page's heading and transport.
function shownState(page, tab) {
  return page.evaluate((id) => {
    const checked = (name) => {
      const box = document.getElementById(id + name);
      return box ? box.checked : "absent";
    };
    // A value shown with its unit is compared as the server sent it.
    const text = (name) => {
      const shown = document.getElementById(id + name);
      if (shown && shown.hasAttribute("data-vqraw")) return shown.getAttribute("data-vqraw");
      return shown ? shown.textContent || shown.value : "absent";
    };
    const waves = Array.from(document.querySelectorAll("#" + id + "p0 .wave")).map((wave) => {
      const d = wave.getAttribute("d") || wave.getAttribute("points") || "";
      return { element: wave.tagName, points: (d.match(/-?[\d.]+[ ,]-?[\d.]+/g) || []).length };
    });
    const headings = Array.from(document.querySelectorAll("h1, h2")).map((h) => h.textContent.trim());
    // The session's token stays out of the report.
    const transport = window.vq.transport ? Object.assign({}, window.vq.transport.state(), { token: undefined })
                                         : "absent";
    return {
      run: checked("run"),
      single: checked("single"),
      waves,
      frequency: text("frequency"),
      waveFrequency: text("wavefrequency"),
      headings,
      transport,
    };
  }, tab).catch((e) => ({ unreadable: String(e) }));
}

async function check(page) {
  await kit.startSession(page, base, layout, deviceInterface);
  // The tab's id, from its copy button.
  const tab = await page.waitForFunction(() => {
    const button = document.querySelector("button[id$='copycursors']");
    return button && button.id.slice(0, -"copycursors".length);
  }, null, { timeout: 60000 }).then((h) => h.jsonValue());
  const plot = tab + "p0";
  // Opening the view starts nothing; Run does.
  await kit.settled(page);
  const runAtOpen = await page.isChecked("#" + tab + "run");
  await page.locator("#" + tab + "run").check();
  await kit.settled(page);
  // The analyser's wave, drawn with more than a few points.
  const points = await page.waitForFunction((id) => {
    const wave = document.querySelector("#" + id + " path.wave, #" + id + " polygon.wave");
    if (!wave) return false;
    const d = wave.getAttribute("d") || wave.getAttribute("points") || "";
    const count = (d.match(/-?[\d.]+[ ,]-?[\d.]+/g) || []).length;
    return count > 8 ? count : false;
  }, plot, { timeout: 60000 }).then((h) => h.jsonValue()).catch(async (e) => {
    throw new Error(e.message + "\nthe tab showed: " + JSON.stringify(await shownState(page, tab)));
  });
  const frequency = await page.waitForFunction((id) => {
    const shown = document.getElementById(id + "frequency");
    const sent = shown ? shown.getAttribute("data-vqraw") || shown.textContent : "";
    const value = parseFloat(sent);
    return value > 0 ? sent : false;
  }, tab, { timeout: 30000 }).then((h) => h.jsonValue());

  await page.evaluate((a) => {
    vq.transport.set("/local/" + a.plot + "/cursor/vert/0", "double", a.cursor0);
    vq.transport.set("/local/" + a.plot + "/cursor/vert/1", "double", a.cursor1);
  }, { plot, cursor0, cursor1 });
  await kit.settled(page);
  await page.click("#" + tab + "copycursors");
  await kit.settled(page);
  // The gate's forms as the page shows them once the device has the copy.
  await page.waitForFunction((id) => parseFloat(document.getElementById(id + "samplewidth").value) > 1, tab,
                             { timeout: 30000 });
  const copied = {
    tab,
    runAtOpen,
    points,
    frequency,
    phaseWidth: await kit.fieldValue(page, tab + "phasewidth"),
    sampleWidth: await kit.fieldValue(page, tab + "samplewidth"),
  };
  // The test reads each step's result on the device before the next.
  const input = readline.createInterface({ input: process.stdin });
  const lines = input[Symbol.asyncIterator]();
  const tell = async (shown) => {
    process.stdout.write(JSON.stringify(shown) + "\n");
    await lines.next();
  };
  await tell(copied);

  // The form a list chooses is the one field of its name the user sees.
  const choose = async (list, label) => {
    await page.getByRole("combobox", { name: list, exact: true }).selectOption({ label });
    await kit.settled(page);
  };
  const enter = async (field, text) => {
    const shown = page.getByRole("textbox", { name: field, exact: true }).filter({ visible: true });
    await shown.fill(text);
    await shown.press("Tab");
    await kit.settled(page);
    return page.getByRole("textbox", { name: field, exact: true }).count();
  };
  const entered = {};
  await choose("Gate width as", "Samples");
  entered.widthFields = await enter("Gate width", "1800");
  await choose("Gate start as", "Time");
  entered.startFields = await enter("Gate start", "2.5e-7");
  await choose("Baseline start as", "Phase after the gate's start");
  entered.offsetFields = await enter("Baseline offset", "30");
  await enter("Width (deg)", "100");
  // The analyser's width snaps to the harmonic the device takes.
  entered.analyserWidth = await page.waitForFunction((id) => {
    const value = parseFloat(document.getElementById(id + "widthphase").value);
    return Math.abs(value - 120) < 1e-6 ? value : false;
  }, tab, { timeout: 30000 }).then((h) => h.jsonValue()).catch(() => "not 120");
  await tell(entered);

  for (const name of ["Baseline from cursor", "Reset window"]) {
    await page.getByRole("button", { name, exact: true }).click();
    await kit.settled(page);
  }
  const pressed = { pressed: true };
  const limits = () => page.getByRole("textbox", { name: "Rate limit", exact: true }).count();
  pressed.limitFields = [await limits()];
  await choose("Rate shown", "Rate");
  pressed.limitFields.push(await limits());
  await choose("Oscillator", "2");
  await tell(pressed);

  const lists = ["Analyser input", "Analyser oscillator"];
  for (const wanted of ["locked", "free"]) {
    await page.waitForFunction((a) => a.lists.every((name) => {
      const label = Array.from(document.querySelectorAll(".tab-content.show label"))
        .find((l) => l.textContent === name);
      const list = label && document.getElementById(label.htmlFor);
      return list && list.disabled === (a.wanted === "locked");
    }), { lists, wanted }, { timeout: 30000 }).catch(() => null);
    const disabled = [];
    for (const name of lists) disabled.push(await page.getByRole("combobox", { name, exact: true }).isDisabled());
    if (wanted === "locked") {
      await tell({ disabled });
    } else {
      input.close();
      return { disabled };
    }
  }
  return null;
}

kit.run((browser) => kit.inContext(browser, evidence, "boxcar", check));
