// The configuration tab check's driver: opens the real session's page in
// Chromium with the saved layout holding the configuration tab, then
// answers the test's requests, one line each on stdin, with one JSON line:
//   "list"         the entries of the tab's settings file list
//   "save <name>"  types the name into the file name field and presses Save
//   "quit"
// Arguments: the web server's base URL, the evidence folder, the layout's
// settings name, the device's interface.
"use strict";
const readline = require("readline");
const kit = require("./kit.js");

const [base, evidence, layout, deviceInterface] = process.argv.slice(2);

async function check(page) {
  await kit.startSession(page, base, layout, deviceInterface);
  const tab = await page.waitForFunction(() => {
    const list = document.querySelector("select[id$='settingsfilelist']");
    return list && list.options.length > 0 && list.id.slice(0, -"settingsfilelist".length);
  }, null, { timeout: 60000 }).then((h) => h.jsonValue());
  const listed = () => page.evaluate((id) => Array.from(document.getElementById(id + "settingsfilelist").options)
      .map((o) => ({ value: o.value, label: o.textContent, selected: o.selected })), tab);

  const lines = readline.createInterface({ input: process.stdin });
  for await (const line of lines) {
    const [word, argument] = line.trim().split(" ");
    let answer;
    try {
      if (word === "quit") {
        lines.close();
        break;
      } else if (word === "list") {
        answer = { entries: await listed() };
      } else if (word === "save") {
        await kit.type(page, "#" + tab + "settingsfile", argument);
        await page.click("#" + tab + "save");
        await kit.settled(page);
        answer = { entries: await listed() };
      } else {
        answer = { error: "unknown request " + word };
      }
    } catch (e) {
      answer = { error: String(e) };
    }
    process.stdout.write(JSON.stringify(answer) + "\n");
  }
  return { tab };
}

kit.run((browser) => kit.inContext(browser, evidence, "configtab", check));
