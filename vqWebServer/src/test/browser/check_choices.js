// The choice check's driver: opens the real session's page in Chromium with
// the layout's views as the tabs of one row, then answers the test's
// requests, one line each on stdin, with one JSON line on stdout:
//   view <i>               shows the i-th tab; answers its tab id
//   shown <field>          what the field shows once the page has settled:
//                          its element, its options (value and label) and
//                          the chosen one, or its text
//   choose <field> <label> picks the option of that label (URI-encoded) as a
//                          user does; answers what the field shows then
//   visible <text>         how many elements of the shown view read the text
//                          (URI-encoded) exactly, and whether the first is
//                          visible
//   quit
// A field is named by its id without the tab's id ("demod0adcselect").
// Arguments: the web server's base URL, the evidence folder, the layout's
// settings name, the device's interface.
"use strict";
const kit = require("./kit.js");

const [base, evidence, layout, deviceInterface] = process.argv.slice(2);
const TIMEOUT = 60000;

// The field of the shown view whose id ends with `field`.
const selectorOf = (field) => ".tab-content.show .vq-view [id$=\"" + field + "\"]";

const shown = (page, field) => page.$eval(selectorOf(field), (e) => ({
  tag: e.localName,
  type: e.type || "",
  options: e.localName === "select" ? Array.from(e.options).map((o) => ({ value: o.value, label: o.textContent }))
    : [],
  chosen: e.localName === "select" && e.selectedOptions[0]
    ? { value: e.selectedOptions[0].value, label: e.selectedOptions[0].textContent } : null,
  text: e.localName === "select" || e.localName === "input" ? null : e.textContent.trim(),
}));

async function check(page) {
  await kit.startSession(page, base, layout, deviceInterface);
  await kit.polling(page);
  await page.waitForFunction(() => document.querySelectorAll("ul.tab > li.tabbtn").length > 0, null,
                             { timeout: TIMEOUT });
  await kit.settled(page);
  await kit.answerRequests(async (word, argument) => {
    if (word === "quit") return null;
    if (word === "view") {
      const index = Number(argument);
      await page.locator("ul.tab > li.tabbtn").nth(index).click({ position: { x: 6, y: 6 } });
      // The view is shown and the session has filled its fields.
      await page.waitForFunction((i) => {
        const frame = document.getElementById(document.querySelectorAll("ul.tab > li.tabbtn")[i].id + "f");
        return frame && frame.classList.contains("show") && frame.querySelector(".vq-view select[id]") !== null;
      }, index, { timeout: TIMEOUT });
      await kit.settled(page);
      return { shown: index };
    }
    if (word === "shown") {
      await kit.settled(page);
      return shown(page, argument);
    }
    if (word === "visible") {
      await kit.settled(page);
      const found = page.locator(".tab-content.show .vq-view").getByText(decodeURIComponent(argument),
                                                                          { exact: true });
      const count = await found.count();
      return { count, visible: count > 0 && await found.first().isVisible() };
    }
    if (word === "choose") {
      const [field, label] = argument.split("=");
      await page.selectOption(selectorOf(field), { label: decodeURIComponent(label) });
      await kit.settled(page);
      return shown(page, field);
    }
    throw new Error("unknown request " + word);
  });
  return { done: true };
}

kit.run((browser) => kit.inContext(browser, evidence, "choices", check));
