// The modulation check's driver: opens the real session's page in Chromium,
// loads the layout with the modulation tab and then answers the test's
// requests, one line each on stdin, with one JSON line on stdout:
//   "type <field> <text>"  types into the tab's field as a user does
//   "value <field>"        the field's shown text
//   "readonly <field>"     whether the page lets the user edit the field
//   "text <field>"         the text the user reads in the field
//   "switch <name>"        whether a switch of that accessible name shows
//   "visible <field>"      whether the user sees the field
//   "shot <name>"          a screenshot into the evidence folder
//   "quit"
// A field is named by its id without the tab's id ("carrierosc").
// Arguments: the web server's base URL, the evidence folder, the layout's
// settings name, the device's interface.
"use strict";
const readline = require("readline");
const kit = require("./kit.js");

const [base, evidence, layout, deviceInterface] = process.argv.slice(2);

async function check(page) {
  await kit.startSession(page, base, layout, deviceInterface);
  const tab = await page.waitForFunction(() => {
    const f = document.querySelector(".vq-mod .vq-figure");
    return f && f.id;
  }, null, { timeout: 60000 }).then((h) => h.jsonValue());
  await kit.settled(page);
  const lines = readline.createInterface({ input: process.stdin });
  for await (const line of lines) {
    const [word, field, text] = line.trim().split(" ");
    const rest = line.trim().split(" ").slice(1).join(" ");
    let answer;
    try {
      if (word === "quit") {
        lines.close();
        break;
      } else if (word === "type") {
        await kit.type(page, "#" + tab + field, text);
        answer = { ok: true };
      } else if (word === "value") {
        await kit.settled(page);
        answer = { value: await kit.fieldValue(page, tab + field) };
      } else if (word === "readonly") {
        await kit.settled(page);
        answer = { readonly: await page.evaluate((id) => {
          const e = document.getElementById(id);
          return e.localName === "select" ? e.disabled : e.readOnly;
        }, tab + field) };
      } else if (word === "text") {
        await kit.settled(page);
        answer = { text: await page.locator("#" + tab + field).innerText() };
      } else if (word === "switch") {
        await kit.settled(page);
        answer = { shown: await page.getByRole("checkbox", { name: rest, exact: true }).isVisible() };
      } else if (word === "visible") {
        await kit.settled(page);
        answer = { visible: await page.locator("#" + tab + field).isVisible() };
      } else if (word === "shot") {
        await kit.settled(page);
        await page.screenshot({ path: evidence + "/" + field + ".png", fullPage: true });
        answer = { ok: true };
      } else {
        throw new Error("unknown request " + word);
      }
    } catch (e) {
      answer = { error: String(e) };
    }
    process.stdout.write(JSON.stringify(answer) + "\n");
  }
  return { tab };
}

kit.run((browser) => kit.inContext(browser, evidence, "mod", check));
