// The widget check on our own initial page in a real browser session:
// a select list, two multi-select node trees and a node picker. Arguments: base
// URL, folder for failure evidence, the JSON argument
// {"choice": value, "filter": text, "malformed": text, "view": the
// expression of the view "Oscillators", "typed": text}. Prints one JSON line
// of what the page showed after each step.
"use strict";
const { inContext, run, settled, state, fieldValue } = require("./kit.js");

const [base, evidence, argument] = process.argv.slice(2);
const input = JSON.parse(argument);
const TIMEOUT = 60000;

const treeKeys = (page, id) => page.evaluate((i) => Array.from(document.querySelectorAll("#" + i + " li[data-key]"))
  .map((li) => li.getAttribute("data-key")), id);

async function waitForValue(page, id, value) {
  await page.waitForFunction(([i, v]) => document.getElementById(i).value === v, [id, value], { timeout: TIMEOUT });
}

// The selection texts the session sent, by element id, as they arrive.
function recordSelections() {
  window.vqSeen = [];
  ["selectselection", "treeselection", "treeactivate"].forEach((type) => {
    const apply = window.vq.replies.appliers[type];
    window.vq.replies.appliers[type] = (target, data) => {
      window.vqSeen.push([type, target.id, data.textContent]);
      apply(target, data);
    };
  });
}

const seen = (page, type, id) => page.evaluate(([t, i]) => window.vqSeen.filter((s) => s[0] === t && s[1] === i)
  .map((s) => s[2]), [type, id]);

async function selectCase(page) {
  // Chosen as the user would: the list's value, then its change event.
  await page.evaluate((value) => {
    const select = document.getElementById("wsel");
    select.value = value;
    select.dispatchEvent(new Event("change", { bubbles: true }));
  }, input.choice);
  await waitForValue(page, "wselshow", input.choice);
  await page.waitForFunction((v) => window.vqSeen.some((s) => s[1] === "wsel" && s[2] === v), input.choice,
                             { timeout: TIMEOUT });
  return {
    options: await page.evaluate(() => Array.from(document.getElementById("wsel").options).map((o) => o.value)),
    value: await fieldValue(page, "wsel"), shown: await fieldValue(page, "wselshow"),
    came: await seen(page, "selectselection", "wsel"),
  };
}

async function typeFilter(page, text, before) {
  await page.fill("#wtreefilter", text);
  await page.press("#wtreefilter", "Tab");
  await page.waitForFunction((b) => {
    const items = Array.from(document.querySelectorAll("#wtreetree li[data-key]"));
    return items.map((li) => li.getAttribute("data-key")).join(",") !== b;
  }, before.join(","), { timeout: TIMEOUT });
  await settled(page);
  return treeKeys(page, "wtreetree");
}

async function check(page, key) {
  await page.click("#wtreetree li[data-key=\"" + key + "\"] > input");
}

async function treeCase(page) {
  const listed = await treeKeys(page, "wtreetree");
  const filtered = await typeFilter(page, input.filter, listed);
  // "None", one node, then "All" of the narrowed tree, then "None" again.
  await page.click("#wtree button:nth-of-type(2)");
  await settled(page);
  const kept = filtered[filtered.length - 1];
  await check(page, kept);
  await waitForValue(page, "wtreeshow", kept);
  await page.click("#wtree button:nth-of-type(1)");
  await waitForValue(page, "wtreeshow", filtered.join(","));
  const all = await fieldValue(page, "wtreeshow");
  await page.click("#wtree button:nth-of-type(2)");
  await waitForValue(page, "wtreeshow", "");
  await check(page, kept);
  await waitForValue(page, "wtreeshow", kept);
  const checked = await page.evaluate(() => Array.from(document.querySelectorAll("#wtreetree input:checked"))
    .map((box) => box.value));
  const pollsBefore = (await state(page)).polls;
  const malformed = await typeFilter(page, input.malformed, filtered);
  await settled(page);
  const after = await state(page);
  return { listed, filtered, kept, all, checked, malformed, lost: after.lost,
           pollsAfterMalformed: after.polls - pollsBefore, selection: await seen(page, "treeselection", "wtreetree") };
}

// The tree with predefined view filters: the labels of its two fields, what
// the filter text and the chosen view show, and the keys listed, after a
// view is chosen, after text is typed, after text that does not compile.
async function viewCase(page) {
  const choice = page.locator("#wviewselfilter");
  const text = page.locator("#wviewfilter");
  const labelOf = (field) => field.evaluate((f) => Array.from(f.labels).map((l) => l.textContent).join(","));
  const shown = async () => ({
    filter: await text.evaluate((f) => f.value),
    chosen: await choice.evaluate((s) => (s.selectedIndex < 0 ? "" : s.options[s.selectedIndex].textContent)),
    keys: await treeKeys(page, "wviewtree"),
  });
  const until = async (filter, chosen) => {
    await page.waitForFunction(([f, c]) => {
      const select = document.getElementById("wviewselfilter");
      return document.getElementById("wviewfilter").value === f && select.selectedIndex >= 0 &&
        select.options[select.selectedIndex].textContent === c;
    }, [filter, chosen], { timeout: TIMEOUT });
    await settled(page);
    return shown();
  };
  const fields = [await labelOf(text), await labelOf(choice)];
  const labels = await choice.locator("option").allTextContents();
  const first = await shown();
  // Chosen as the user would: the option of that label, then the change.
  await choice.evaluate((select, label) => {
    select.value = Array.from(select.options).find((o) => o.textContent === label).value;
    select.dispatchEvent(new Event("change", { bubbles: true }));
  }, "Oscillators");
  const chosen = await until(input.view, "Oscillators");
  await text.fill(input.typed);
  await text.press("Tab");
  const typed = await until(input.typed, "(custom)");
  await text.fill(input.malformed);
  await text.press("Tab");
  const malformed = await until(".*", "Everything");
  return { fields, labels, first, chosen, typed, malformed };
}

async function pickCase(page) {
  const active = await page.evaluate(() => {
    const item = document.querySelector("#wpicktree li.active");
    return item ? item.getAttribute("data-key") : "";
  });
  const keys = await treeKeys(page, "wpicktree");
  const chosen = keys.find((key) => key !== active);
  const hiddenBefore = await page.evaluate(() => document.getElementById("wpicknodeDialog").style.display);
  await page.click("#wpick button.nodedialog-open");
  await page.click("#wpicktree li[data-key=\"" + chosen + "\"] > span");
  await waitForValue(page, "wpickshow", chosen);
  await page.waitForFunction((k) => {
    const item = document.querySelector("#wpicktree li.active");
    return item && item.getAttribute("data-key") === k;
  }, chosen, { timeout: TIMEOUT });
  return { keys, active, chosen, shown: await fieldValue(page, "wpickshow"), hiddenBefore,
           hiddenAfter: await page.evaluate(() => document.getElementById("wpicknodeDialog").style.display) };
}

async function widgets(page) {
  await page.goto(base + "/");
  await page.waitForFunction(() => document.querySelectorAll("#wtreetree li[data-key]").length > 0 &&
                                    document.querySelectorAll("#wviewtree li[data-key]").length > 0 &&
                                    document.querySelectorAll("#wpicktree li[data-key]").length > 0,
                             null, { timeout: TIMEOUT });
  await page.evaluate(recordSelections);
  await settled(page);
  const select = await selectCase(page);
  const tree = await treeCase(page);
  const view = await viewCase(page);
  const pick = await pickCase(page);
  const last = await state(page);
  return { select, tree, view, pick, token: last.token, lost: last.lost, applyFailures: last.applyFailures };
}

run((browser) => inContext(browser, evidence, "widgets", widgets));
