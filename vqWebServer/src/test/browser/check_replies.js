// The reply applier check, one new browser context per case. Arguments:
// base URL, folder for failure evidence, case ("node" or "replies"), the
// case's JSON argument. Prints one JSON line of what the page showed.
//   node:    {"shown": value the device has, "typed": text to type} - waits
//            until the page shows the device's value, types the new one
//            into the frequency field and waits until the page shows it
//   replies: ["hex", ...] - for each text, the page state after the reply
//            with one fragment of every type made from it
//   texts:   ["reply", ...] - each reply text applied as it is: what the
//            element rtext shows after it (it shows "before" until then),
//            how many elements the reply's root held, or what it threw
//   theme:   ["reply", ...] - each reply applied in turn: whether the page
//            is dark after it and what its theme list shows
//   light:   ["reply", ...] - each reply as the applier reads it, where
//            it reads one of elements of text alone without the XML parser
//            (null where it leaves the reply to the parser), and as the
//            parser reads it
//            (null where the parser refuses it): the root's elements, each
//            its name, attributes and text; and the text of the root read
//            without the parser
"use strict";
const { inContext, run } = require("./kit.js");

const [base, evidence, which, argument] = process.argv.slice(2);
const input = JSON.parse(argument);
const TIMEOUT = 60000;

async function openPage(page) {
  await page.goto(base + "/replies.xml");
  await page.waitForFunction(() => Number(document.getElementById("applied").textContent) > 0, null,
                             { timeout: TIMEOUT });
}

// Waits until the page shows `value` (as its text converts) and returns the text.
async function showsNear(page, value) {
  await page.waitForFunction((v) => {
    const text = document.getElementById("freq").textContent;
    return text !== "" && Math.abs(Number(text) - v) <= 1e-6 * Math.abs(v) + 1e-6;
  }, value, { timeout: TIMEOUT });
  return page.textContent("#freq");
}

async function nodeCase(page) {
  await openPage(page);
  const before = await showsNear(page, input.shown);
  await page.fill("#freqinput", input.typed);
  await page.press("#freqinput", "Enter");
  const after = await showsNear(page, Number(input.typed));
  return { before, after, failures: await applierFailures(page) };
}

// What the page's applier could not apply; any makes the case fail here, so
// that its screenshot and console are kept.
async function applierFailures(page) {
  const failures = await page.evaluate(() => window.vqCheck.failures());
  if (failures.length) throw new Error("the page could not apply: " + failures.join("; "));
  return failures;
}

// What each reply type left on the page.
function snapshot() {
  const byId = (id) => document.getElementById(id);
  const plot = byId("rplotg");
  const image = byId("rimagei").getElementsByTagNameNS("http://www.w3.org/2000/svg", "image");
  const tabs = Array.from(byId("rtabs").children);
  const select = byId("rselect");
  const treeItem = byId("rtree").querySelector("li[data-key=\"k1\"] > span");
  const active = Array.from(byId("rtree").querySelectorAll("li.active")).map((li) => li.getAttribute("data-key"));
  const canvas = byId("rcanvasc");
  return {
    replace: { count: document.querySelectorAll("#rreplace").length, text: byId("rreplace").textContent,
               title: byId("rreplace").getAttribute("title") },
    plot: { svg: plot.namespaceURI === "http://www.w3.org/2000/svg" && plot.localName === "g",
            count: document.querySelectorAll("[id=\"rplotg\"]").length,
            text: plot.querySelector("text") ? plot.querySelector("text").textContent : null },
    attribute: { title: byId("rattr").getAttribute("title"), hidden: byId("rattr").hasAttribute("hidden") },
    readonly: byId("rinput").readOnly,
    text_content: byId("rtext").textContent,
    image: { count: image.length, title: image.length ? image[0].textContent : null,
             link: image.length ? image[0].getAttributeNS("http://www.w3.org/1999/xlink", "href").slice(0, 15) : null },
    svg: byId("rsvg").textContent,
    int: { selected: byId("rtabs").getAttribute("data-selected"),
           marked: tabs.map((t, i) => (t.classList.contains("selected") ? i : -1)).filter((i) => i >= 0) },
    selectoptions: Array.from(select.options).map((o) => ({ value: o.value, label: o.textContent,
                                                             disabled: o.disabled })),
    selectselection: select.value,
    tree: { title: treeItem ? treeItem.textContent : null, active },
    history: Array.from(byId("rhist").querySelectorAll("tr")).map((tr) => [tr.id, tr.textContent]),
    string: byId("rstring").textContent,
    list: Array.from(byId("rlist").children).map((li) => [li.id, li.textContent]),
    value: byId("rvalue").value,
    integer: { value: byId("rinteger").value, selected: byId("rinteger").getAttribute("data-selected") },
    canvas: canvas ? Array.from(canvas.getContext("2d").getImageData(0, 0, 2, 1).data) : null,
    // Nothing the texts carried became markup or ran.
    imgElements: document.getElementsByTagName("img").length,
    scripts: document.getElementsByTagName("script").length,
    pwned: window.vqPwned === undefined ? null : String(window.vqPwned),
  };
}

async function repliesCase(page) {
  await openPage(page);
  const shown = [];
  for (const hex of input) {
    await page.evaluate((h) => window.vqCheck.replies(h), hex);
    shown.push(await page.evaluate(snapshot));
  }
  return { shown, failures: await applierFailures(page) };
}

async function textsCase(page) {
  await openPage(page);
  const shown = [];
  for (const text of input) {
    shown.push(await page.evaluate((t) => {
      const target = document.getElementById("rtext");
      target.textContent = "before";
      try {
        const doc = window.vq.replies.applyReply(t);
        return { text: target.textContent, elements: doc.documentElement.children.length, error: null };
      } catch (e) {
        return { text: target.textContent, elements: null, error: String(e).split(":")[2].trim() };
      }
    }, text));
  }
  return { shown };
}

// Each reply applied in turn: the theme the page is in after it, and the
// choice its theme list shows.
async function themeCase(page) {
  await openPage(page);
  const shown = [];
  for (const text of input) {
    await page.evaluate((t) => window.vq.replies.applyReply(t), text);
    shown.push(await page.evaluate(() => {
      const list = document.getElementById("rtheme");
      return { dark: document.documentElement.classList.contains("vq-theme-dark"),
               chosen: list.localName === "select" ? list.value : list.localName };
    }));
  }
  return { shown };
}

async function lightCase(page) {
  await openPage(page);
  return { read: await page.evaluate((texts) => texts.map((text) => {
    const elements = (root) => Array.from(root.children).map((e) => {
      const attributes = {};
      for (const name of ["childid", "type", "n", "path"]) if (e.hasAttribute(name)) attributes[name] = e.getAttribute(name);
      return { name: e.localName, attributes, text: e.textContent };
    });
    const read = window.vq.replies.parseReply(text);
    const light = read instanceof Document ? null : read;
    const doc = new DOMParser().parseFromString(text, "application/xml");
    const refused = doc.getElementsByTagName("parsererror").length > 0;
    return { light: light ? elements(light.documentElement) : null, parsed: refused ? null : elements(doc.documentElement),
             rootText: light ? light.documentElement.textContent : null };
  }), input) };
}

const cases = { node: nodeCase, replies: repliesCase, texts: textsCase, light: lightCase, theme: themeCase };
run((browser) => inContext(browser, evidence, "applier-" + which, cases[which]));
