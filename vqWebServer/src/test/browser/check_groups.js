// The signal groups' driver: opens the real session's page in Chromium,
// loads the layout with one plot tab and then answers the test's requests,
// one line each on stdin (the argument URI-encoded), with one JSON line on
// stdout:
//   "signals <s1,s2,...>"  sets the tab's selection to these signals (node
//                path and signal) and answers once the groups show them all
//   "groups"          once the plot handed the panel a signal: "tree"
//   "tree"            the groups as the widget shows them: per group its name
//                     and its signals' labels, whether each is ticked and
//                     which one is the selected entry; the drop entries' texts
//   "press <name>"    presses the button of that accessible name
//   "tick <name>" / "untick <name>"   ticks or unticks the box of that name
//   "choose <name>=<option>"  chooses the option of that text in the list of
//                     that name
//   "rename <old>=<new>"  types the new name into the old group's name field
//                     and presses Enter
//   "drag <label>=<target>"  drags the signal of that label (by its button)
//                     onto the group of that name or the drop entry of that
//                     text
//   "fresh"           waits until the panel sent its tree again after the
//                     last action (the widget then holds the session's tree,
//                     not what it changed itself), then answers "tree"
//   "preset [<label>]"  chooses the preset of that label in the tab's "Preset"
//                     list (none: leaves it); answers the preset shown
//   "presetis <label>"  the preset shown once it is that one (the session
//                     names it with a later reply), or after 30 s
//   "treetick <end>"  ticks the box of the tab's signal tree whose name ends
//                     so; answers its whole name
//   "waves [<n>]"     the ids of the waves the plot draws (once it draws n,
//                     or after 30 s)
//   "local <name>=<type> <value>"  sets the tab's local path <name> as a
//                     field of the page does
//   "legend [<n>]"    the labels the plot's legend shows (once it shows n,
//                     or after 30 s)
//   "quit"
// Every action answers without waiting for the session; "fresh" waits.
// Arguments: the web server's base URL, the evidence folder, the layout's
// settings name, the device's interface.
"use strict";
const path = require("path");
const kit = require("./kit.js");

const [base, evidence, layout, deviceInterface] = process.argv.slice(2);

async function treeShown(page) {
  return page.evaluate(() => {
    const container = document.querySelector("[data-vqclass='grouptree']");
    if (!container) return { container: false };
    const groups = Array.from(container.querySelectorAll("li.vqgroup")).map((group) => ({
      name: group.getAttribute("data-group"),
      type: group.getAttribute("data-type"),
      signals: Array.from(group.querySelectorAll("li.vqgroup-signal")).map((signal) => ({
        label: signal.querySelector("button.vqgroup-pick").textContent,
        signal: signal.getAttribute("data-signal"),
        shown: signal.querySelector("input.vqgroup-show").checked,
        current: signal.getAttribute("aria-current") === "true",
      })),
    }));
    const drops = Array.from(container.querySelectorAll("li.vqgroup-drop")).map((d) => d.textContent);
    const box = container.getBoundingClientRect();
    return { container: true, groups, drops, height: box.height };
  });
}

// Each action marks the widget's list, so that "fresh" knows when the
// session's next tree took its place.
const markTree = (page) => page.evaluate(() => {
  const container = document.querySelector("[data-vqclass='grouptree']");
  if (container && container.firstChild) container.firstChild.vqBeforeAction = true;
});

async function check(page) {
  require("fs").mkdirSync(evidence, { recursive: true });
  await kit.startSession(page, base, layout, deviceInterface);
  const figure = await page.waitForFunction(() => {
    const f = document.querySelector("[data-vqclass='grouptree']");
    return f && f.id.replace(/signalgroupsgrouptree$/, "");
  }, null, { timeout: 60000 }).then((h) => h.jsonValue());
  await kit.answerRequests(respond, async () => ({ tree: await treeShown(page) }));
  return { figure };

  async function respond(word, encoded) {
    const argument = encoded === undefined ? "" : decodeURIComponent(encoded);
    const [first, second] = argument.split("=");
    if (word === "signals") {
      const wanted = argument.split(",");
      await page.evaluate((a) => vq.transport.set("/local/" + a.figure + "/signalselect", "string", a.list),
                          { figure, list: argument });
      await page.waitForFunction((w) => {
        const shown = Array.from(document.querySelectorAll("[data-vqclass='grouptree'] li.vqgroup-signal"))
            .map((s) => s.getAttribute("data-signal").toLowerCase());
        return w.every((s) => shown.includes(s.toLowerCase()));
      }, wanted, { timeout: 30000 });
      await kit.settled(page);
      return treeShown(page);
    }
    if (word === "tree") return treeShown(page);
    if (word === "groups") {
      await page.waitForFunction(() => document.querySelector("[data-vqclass='grouptree'] li.vqgroup-signal"), null,
                                 { timeout: 60000 });
      await page.screenshot({ path: path.join(evidence, "groups-" + layout + ".png") });
      return treeShown(page);
    }
    if (word === "fresh") {
      await page.waitForFunction(() => {
        const container = document.querySelector("[data-vqclass='grouptree']");
        return container && container.firstChild && !container.firstChild.vqBeforeAction;
      }, null, { timeout: 30000 });
      return treeShown(page);
    }
    if (word === "waves") {
      if (argument !== "") {
        await page.waitForFunction((a) => document.querySelectorAll("#" + a.id + "p0 .wave").length === a.count,
                                   { id: figure, count: Number(argument) }, { timeout: 30000 }).catch(() => {});
      }
      return page.evaluate((id) => ({ waves: Array.from(document.querySelectorAll("#" + id + "p0 .wave"))
                                         .map((w) => w.id) }), figure);
    }
    if (word === "preset") {
      const preset = page.getByRole("combobox", { name: "Preset", exact: true });
      if (argument !== "") {
        await preset.selectOption({ label: argument });
        await kit.settled(page);
      }
      return { preset: await preset.evaluate((s) => s.options[s.selectedIndex].textContent) };
    }
    if (word === "presetis") {
      const preset = page.getByRole("combobox", { name: "Preset", exact: true });
      const list = await preset.elementHandle();
      await page.waitForFunction(([s, want]) => s.selectedIndex >= 0 && s.options[s.selectedIndex].textContent === want,
                                 [list, argument], { timeout: 30000 }).catch(() => {});
      return { preset: await preset.evaluate((s) => s.options[s.selectedIndex].textContent) };
    }
    if (word === "treetick") {
      // The box of the tab's signal tree whose name ends so.
      const box = page.locator("[id$='signaltreetree'] input.vqtree-check").filter({ visible: true })
          .and(page.getByRole("checkbox", { name: new RegExp(argument.replace(/[.*+?^${}()|[\]\\]/g, "\\$&") + "$") }))
          .first();
      await box.check();
      await kit.settled(page);
      return { ticked: await box.getAttribute("aria-label") };
    }
    if (word === "local") {
      const [type, ...value] = second.split(" ");
      await page.evaluate((a) => vq.transport.set("/local/" + a.figure + "/" + a.name, a.type, a.value),
                          { figure, name: first, type, value: value.join(" ") });
      await kit.settled(page);
      return { ok: true };
    }
    if (word === "legend") {
      const shown = (id) => Array.from(document.querySelectorAll("#" + id + "p0 g.legendrow text"))
        .filter((t) => t.getClientRects().length > 0).map((t) => t.textContent);
      if (argument !== "") {
        await page.waitForFunction(([id, count]) => Array.from(document.querySelectorAll("#" + id + "p0 g.legendrow text"))
          .filter((t) => t.getClientRects().length > 0).length === count, [figure, Number(argument)], { timeout: 30000 })
          .catch(() => {});
      }
      return { legend: await page.evaluate(shown, figure) };
    }
    if (word === "quit") return null;
    await markTree(page);
    if (word === "press") {
      await page.getByRole("button", { name: argument, exact: true }).press("Enter");
    } else if (word === "tick" || word === "untick") {
      const box = page.getByRole("checkbox", { name: argument, exact: true });
      await box.focus();
      if ((await box.isChecked()) !== (word === "tick")) await page.keyboard.press("Space");
    } else if (word === "choose") {
      await page.getByRole("combobox", { name: first, exact: true }).selectOption({ label: second });
    } else if (word === "rename") {
      const field = page.getByRole("textbox", { name: "Name of group " + first, exact: true });
      await field.fill(second);
      await field.press("Enter");
    } else if (word === "drag") {
      const source = page.getByRole("button", { name: "Select " + first, exact: true });
      const target = second.startsWith("[") ? page.locator("li.vqgroup-drop", { hasText: second })
        : page.getByRole("button", { name: "Select group " + second, exact: true });
      await source.dragTo(target);
    } else {
      throw new Error("unknown request " + word);
    }
    await kit.settled(page);
    if (word !== "drag") await page.screenshot({ path: path.join(evidence, "groups-" + word + ".png") });
    return treeShown(page);
  }
}

kit.run(async (browser) => kit.inContext(browser, evidence, "groups", check));
