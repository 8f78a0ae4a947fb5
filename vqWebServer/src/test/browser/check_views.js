// The views of the shipped pages as a user sees them. Arguments: base URL,
// folder for evidence and screenshots, settings file with the layout (one
// row, the views as its tabs), the device's interface. Requests, one a
// line:
//   size <w>x<h>     the window's size
//   theme <0|1>      the theme preference; answers the page's colours
//   view <i>:<name>:<plots>
//                    shows the i-th tab (plots: 1 when it draws a plot, 0
//                    if not) and answers what it shows: the boxes
//                    of its plot, its panel and the panel's rows, its
//                    fields (kind, value, accessible name), whether its
//                    panel paints as a stacking context, the legend's
//                    colours, its cursors' lines, read-outs and plot areas, its
//                    envelope bands, how its panel and row scroll,
//                    axe-core's serious and critical findings on the whole
//                    page (header, toolbar, footer and the view); a
//                    screenshot goes to <evidence>/views/<name>-<theme>-<w>x<h>.png
//   dialogs          opens, one at a time, what the page shows over or
//                    beside its views (the session dialog, the node tree
//                    of the recording, the "+" menu, the command log) and
//                    answers axe-core's serious and critical findings on
//                    each; a screenshot of each goes to
//                    <evidence>/views/<part>-<theme>.png
//   type <id>=<text> types the text (URI-encoded) into the field of that id
//                    (after the tab's id) of the shown view and leaves it;
//                    answers what the field shows once the device's value
//                    has come back
//   choices <s,...>  the select lists of the shown view whose ids end in
//                    one of the suffixes: value, the option shown, whether
//                    it takes several and the values chosen, and every
//                    option's value and label
//   (the arguments of pick, addsignal and record URI-encoded)
//   pick <s>=<label> chooses the option of that label in the shown view's
//                    select whose id ends in s; answers the value stored
//   addsignal <signal>|<channel>|<legend>
//                    empties the shown view's selection, chooses the signal
//                    and the channel of its add-signal row by their labels
//                    and presses "Add signal"; answers the legend's texts
//                    once one reads <legend>, and the path the row stores
//   record <legend>  presses the shown view's "Single" and forces its
//                    trigger; answers the legend's texts and the traces
//                    drawn once its recording is done with a trace and a
//                    legend row reading <legend>
//   single           presses the shown view's "Single"; answers its
//                    progress once the run is done (100)
//   dimmed           the shown view's disabled and read-only fields that
//                    show text: the text's colour, the opacity it is
//                    drawn with and the backgrounds behind it (the
//                    opaque one first, the field's own last)
//   marks            the crosses that close the shown view's tiles: each
//                    one's stroke and the backgrounds behind it (as dimmed)
//   history <name>   once the shown view's history list has a row: its
//                    rows (name, the swatch's colour and its tooltip) and
//                    axe-core's serious and critical findings on the whole
//                    page; a screenshot goes to
//                    <evidence>/views/<name>-history-<theme>.png
//   rings            focuses each text field of the shown view's panel in
//                    turn and answers, by its accessible name, the sides
//                    of the field (top, right, bottom, left) along which
//                    its focus ring shows on the screen, two pixels thick
//   tabkeys          moves along the first strip by the arrow keys from its
//                    selected tab and back; answers the strip's roles and
//                    names and what each key showed
//   quit
"use strict";
const fs = require("fs");
const path = require("path");
const { OPENED, clickTab, inContext, run, answerRequests, startSession, polling, settled, resizeWindow } = require("./kit.js");
const axe = require("axe-core");

const [base, evidence, layout, deviceInterface] = process.argv.slice(2);
const TIMEOUT = 60000;
const shots = path.join(evidence, "views");

// The colours the page shows: the body's background, the first plot's.
const colours = (page) => page.evaluate(() => {
  const plot = document.querySelector(".tab-content.show rect.svg-innerBg");
  return { dark: document.documentElement.classList.contains("vq-theme-dark"),
           body: getComputedStyle(document.body).backgroundColor,
           plot: plot ? getComputedStyle(plot).fill : null };
});

// Everything measured in the shown view.
const measure = (page, index) => page.evaluate((i) => {
  const box = (e) => {
    const r = e.getBoundingClientRect();
    return { left: r.left, top: r.top, right: r.right, bottom: r.bottom, width: r.width, height: r.height };
  };
  const frame = document.getElementById(document.querySelectorAll("ul.tab > li.tabbtn")[i].id + "f");
  const view = frame.querySelector(".vq-view");
  const panel = view.querySelector(":scope > .vq-figure-controls");
  // The plot: the largest drawing of the figure.
  let plot = null;
  view.querySelectorAll(":scope > :not(.vq-figure-controls) svg, :scope > :not(.vq-figure-controls) canvas")
    .forEach((e) => {
    const b = box(e);
    if (b.width * b.height > 0 && (!plot || b.width * b.height > plot.width * plot.height)) plot = b;
  });
  const visible = (e) => e.getClientRects().length > 0 && getComputedStyle(e).visibility !== "hidden";
  // The panel's rows (a data table such as the plot-math rows scrolls
  // within the panel and is left out).
  const rows = Array.from(panel.querySelectorAll(".vq-fields tr, h3, .vq-run")).filter(visible).map(box);
  const labelOf = (e) => {
    const byFor = e.id ? document.querySelector("label[for=\"" + CSS.escape(e.id) + "\"]") : null;
    return (e.getAttribute("aria-label") || (byFor ? byFor.textContent : "")).trim();
  };
  // Every field, with whether it shows now (the view hides some by mode).
  const fields = Array.from(view.querySelectorAll("input, textarea, select, button, span[data-vqpath]")).map((e) => ({
    shown: visible(e) || e.classList.contains("vq-toggle-input"),
    id: e.id, tag: e.localName, type: e.type || "", label: labelOf(e),
    value: e.localName === "select" ? (e.selectedOptions[0] ? e.selectedOptions[0].textContent : "")
      : e.localName === "input" || e.localName === "textarea" ? e.value : e.textContent,
    readOnly: e.hasAttribute("readonly"), tabIndex: e.tabIndex,
    // The unit its row names beside it, when that is fixed text; and the
    // text of that cell whatever it holds.
    unit: (() => {
      const cell = e.closest(".vq-fields tr") && e.closest(".vq-fields tr").querySelector(":scope > td.funit");
      return cell && !cell.firstElementChild ? cell.textContent.trim() : "";
    })(),
    unitText: (() => {
      const cell = e.closest(".vq-fields tr") && e.closest(".vq-fields tr").querySelector(":scope > td.funit");
      return cell ? cell.textContent.trim() : "";
    })() }));
  // Each cursor line with the plot area of its plot: the largest inner
  // background around it (the cursors' labels have small ones).
  const areaOf = (up) => {
    let best = null;
    up.querySelectorAll("rect.svg-innerBg:not(.label-bg), rect.svg-noInnerBg").forEach((r) => {
      const b = box(r);
      if (!best || b.width * b.height > best.width * best.height) best = b;
    });
    return best;
  };
  const cursors = Array.from(view.querySelectorAll("polyline.cursor-line")).filter(visible).map((line) => {
    let up = line.parentNode;
    while (up && up !== view && !areaOf(up)) up = up.parentNode;
    return { line: box(line), area: up && up !== view ? areaOf(up) : null };
  });
  // The envelope bands of dense traces, and the lines drawn through them.
  const bands = Array.from(view.querySelectorAll("polygon.wave")).filter(visible)
    .map((p) => Number(getComputedStyle(p).fillOpacity));
  const traces = view.querySelectorAll("path.wave-line").length;
  // Whether the panel or its row scroll inside themselves.
  const body = frame.closest(".row");
  const scroll = { panel: [panel.scrollHeight, panel.clientHeight],
                   row: [body.scrollHeight, body.clientHeight, body.getBoundingClientRect().height],
                   across: [body.scrollWidth, body.clientWidth],
                   // What reaches past the row's right edge, deepest first.
                   past: Array.from(frame.querySelectorAll("*")).filter((e) =>
                     e.getBoundingClientRect().width > 0 &&
                     e.getBoundingClientRect().right > body.getBoundingClientRect().right + 0.5)
                     .reverse().slice(0, 3).map((e) => e.localName + "." + (e.getAttribute("class") || "") + " " +
                                                       JSON.stringify(box(e))),
                   page: [document.documentElement.scrollWidth, innerWidth] };
  // What shows in the view but reaches past the window's right edge.
  const cut = Array.from(view.querySelectorAll("input, select, button, label, h3, td, svg, canvas")).filter(visible)
    .filter((e) => e.getBoundingClientRect().width > 0 && e.getBoundingClientRect().right > innerWidth + 0.5)
    .slice(0, 5).map((e) => e.localName + (e.id ? "#" + e.id : "") + " " + JSON.stringify(box(e)));
  // The texts the plots draw as read-outs (the cursors' labels).
  const readouts = Array.from(view.querySelectorAll('svg text.label'))
                       .filter(visible)
                       .map((e) => e.textContent.trim())
                       .filter((t) => t !== '');
  // Each legend row: its text's colour and what lies behind it.
  const legend = Array.from(view.querySelectorAll("g.legendrow")).filter(visible).map((row) => {
    const text = row.querySelector("text");
    const label = row.querySelector("path.labelBg");
    const rect = row.closest("g") && row.parentNode.querySelector("rect.legendrect");
    const line = row.querySelector("path[style*=stroke]");
    return { text: getComputedStyle(text).fill, line: line ? getComputedStyle(line).stroke : null,
             labelBg: label ? getComputedStyle(label).fill : null,
             labelOpacity: label ? getComputedStyle(label).fillOpacity : null,
             legendBg: rect ? getComputedStyle(rect).fill : null,
             legendOpacity: rect ? getComputedStyle(rect).fillOpacity : null,
             plotBg: (view.querySelector("rect.svg-innerBg") ? getComputedStyle(view.querySelector("rect.svg-innerBg")).fill
                                                               : getComputedStyle(document.body).backgroundColor) };
  });
  // Whether the panel paints as a stacking context of its own, told by
  // what the pointer meets: a child of the panel with the highest z-index
  // and, over the same spot, an element after it with z-index 1. Only a
  // stacking context of the panel keeps its child beneath.
  const stacked = (() => {
    const r = panel.getBoundingClientRect();
    const spot = "position: fixed; left: " + (r.left + 2) + "px; top: " + (r.top + 2) + "px; width: 4px; height: 4px;";
    const inner = document.createElement("div");
    inner.style.cssText = spot + " z-index: 2147483647;";
    const over = document.createElement("div");
    over.style.cssText = spot + " z-index: 1;";
    panel.appendChild(inner);
    document.body.appendChild(over);
    const met = document.elementFromPoint(r.left + 4, r.top + 4);
    inner.remove();
    over.remove();
    return met === over;
  })();
  return {
    window: {width: innerWidth, height: innerHeight},
    plot,
    panel: box(panel),
    panelStacked: stacked,
    rows,
    fields,
    legend,
    cursors,
    readouts,
    bands,
    traces,
    scroll,
    cut
  };
}, index);

// The nodes that hold one of a few codes: a field of one is a select list
// (`choice`), or, read-only, text naming the code (`named`).
const CODED_NODES = [
  { kind: "choice", pattern: "/demods/[0-9]+/(adcselect|oscselect)$" },
  { kind: "choice", pattern: "/demods/[0-9]+/demodusage$" },
  { kind: "choice", pattern: "/sidebands/[0-9]+/inputselect$" },
  { kind: "choice", pattern: "/outputpwas/[0-9]+/inputselect$" },
  { kind: "choice", pattern: "/(aucarts|aupolars)/[0-9]+/ops/[0-9]+/value$" },
  { kind: "choice", pattern: "/pids/[0-9]+/(input|output)$" },
  { kind: "choice", pattern: "/pidAdvisor/dut/source$" },
  { kind: "named", pattern: "/oscs/[0-9]+/g?oscusage$" },
  { kind: "named", pattern: "/auxout/[0-9]+/auxoutusage$" },
  { kind: "named", pattern: "/[0-9]+/diffswitch$" },
  { kind: "named", pattern: "/sigouts/[0-9]+/add$" },
];

// The shown view's fields bound to such nodes: kind, element and what it shows.
const codedFields = (page, index) => page.evaluate(([i, nodes]) => {
  const frame = document.getElementById(document.querySelectorAll("ul.tab > li.tabbtn")[i].id + "f");
  return Array.from(frame.querySelectorAll(".vq-view [data-vqpath]")).flatMap((e) => {
    const node = nodes.find((n) => new RegExp(n.pattern).test(e.getAttribute("data-vqpath")));
    if (!node || e.classList.contains("vq-proxy")) return [];
    return [{ kind: node.kind, id: e.id, path: e.getAttribute("data-vqpath"), tag: e.localName, type: e.type || "",
              shown: e.localName === "select" ? (e.selectedOptions[0] ? e.selectedOptions[0].textContent : "")
                : e.localName === "input" ? e.value : e.textContent.trim() }];
  });
}, [index, CODED_NODES]);
// The shown view's fields whose text does not fit them: an edit field's
// value wider than the room inside its box, a wrapping box's text longer; a select whose chosen option
// needs more than its box (a copy of it holding that option alone, sized to
// it, is wider).
const cutTexts = (page, index) => page.evaluate((i) => {
  const frame = document.getElementById(document.querySelectorAll("ul.tab > li.tabbtn")[i].id + "f");
  const visible = (e) => e.getClientRects().length > 0 && getComputedStyle(e).visibility !== "hidden";
  const pen = document.createElement("canvas").getContext("2d");
  return Array.from(frame.querySelectorAll(".vq-view input[type=text], .vq-view textarea, .vq-view select:not([size])"))
    .filter(visible).map((e) => {
      const style = getComputedStyle(e);
      // A box that wraps its text (a folder's path) shows it whole when
      // nothing of it scrolls.
      if (e.localName === "textarea") {
        const cut = e.scrollHeight > e.clientHeight || e.scrollWidth > e.clientWidth;
        return { id: e.id, text: e.value, needs: cut ? e.scrollHeight : 0, room: e.clientHeight };
      }
      if (e.localName === "input") {
        pen.font = style.font;
        const room = e.clientWidth - parseFloat(style.paddingLeft) - parseFloat(style.paddingRight);
        return { id: e.id, text: e.value, needs: pen.measureText(e.value).width, room };
      }
      const text = e.selectedOptions[0] ? e.selectedOptions[0].textContent : "";
      const copy = document.createElement("select");
      copy.className = e.className;
      copy.style.cssText = "position: absolute; visibility: hidden; width: auto; min-width: 0; max-width: none";
      copy.appendChild(document.createElement("option")).textContent = text;
      e.parentNode.appendChild(copy);
      const needs = copy.getBoundingClientRect().width;
      copy.remove();
      return { id: e.id, text, needs, room: e.getBoundingClientRect().width };
    }).filter((f) => f.needs > f.room + 0.5);
}, index);

// The texts of the shown view's plots that a legend's box covers (the
// legend's own rows aside).
const coveredTexts = (page, index) => page.evaluate((i) => {
  const frame = document.getElementById(document.querySelectorAll("ul.tab > li.tabbtn")[i].id + "f");
  const visible = (e) => e.getClientRects().length > 0 && getComputedStyle(e).visibility !== "hidden";
  const covered = [];
  frame.querySelectorAll(".vq-view svg rect.legendrect").forEach((rect) => {
    if (!visible(rect)) return;
    const legend = rect.getBoundingClientRect();
    // The plot's layers (axes, traces, what lies over them) side by side.
    rect.ownerSVGElement.parentNode.querySelectorAll("svg text").forEach((text) => {
      if (rect.parentNode.contains(text) || !visible(text) || text.textContent.trim() === "") return;
      const r = text.getBoundingClientRect();
      if (Math.min(r.right, legend.right) - Math.max(r.left, legend.left) > 1 &&
          Math.min(r.bottom, legend.bottom) - Math.max(r.top, legend.top) > 1) covered.push(text.textContent.trim());
    });
  });
  return covered;
}, index);

// The headings of the shown view's panel that head nothing in sight (no
// row or field shows between one and the next), and the names of its rows
// that show no value.
const emptyGroups = (page, index) => page.evaluate((i) => {
  const frame = document.getElementById(document.querySelectorAll("ul.tab > li.tabbtn")[i].id + "f");
  const visible = (e) => e.getClientRects().length > 0 && getComputedStyle(e).visibility !== "hidden";
  const panel = frame.querySelector(".vq-view > .vq-figure-controls");
  const parts = Array.from(panel.querySelectorAll("h3, .vq-fields tr, .vq-sym, button")).filter(visible);
  // A list that fills as the module runs (a history) is something shown
  // under its heading, even while empty.
  const listFollows = (h) => {
    for (let e = h.nextElementSibling; e && e.localName !== "h3"; e = e.nextElementSibling) {
      if (visible(e) && e.matches("div[data-vqpath]")) return true;
    }
    return false;
  };
  const headings = parts.filter((e, at) => e.localName === "h3" && !listFollows(e) &&
                                            (at + 1 === parts.length || parts[at + 1].localName === "h3"))
    .map((e) => e.textContent.trim());
  // An indicator shows by its style's glyph alone.
  const glyph = (e) => !["none", "normal", '""'].includes(getComputedStyle(e, "::before").content);
  // And the rows that name something but show nothing beside the name.
  const bare = Array.from(panel.querySelectorAll(".vq-fields tr")).filter(visible).filter((row) => {
    const label = row.querySelector(":scope > td.flabel");
    const value = row.querySelector(":scope > td:not(.flabel):not(.funit)");
    return label && value && label.textContent.trim() !== "" &&
      !Array.from(value.querySelectorAll("input, select, button")).some(visible) &&
      !Array.from(value.querySelectorAll("span")).some((e) => visible(e) && (e.textContent.trim() !== "" || glyph(e)));
  }).map((row) => row.querySelector(":scope > td.flabel").textContent.trim());
  // And the fields nobody hid that do not show (their row gone with another).
  const lost = Array.from(panel.querySelectorAll(".vq-fields td > input:not([hidden]):not([type=hidden]), .vq-fields td > select:not([hidden])"))
    .filter((e) => !visible(e) && !e.closest("[hidden]") && e.closest("tr").querySelector("input[hidden], select[hidden]"))
    .map((e) => "hidden " + e.id);
  return headings.concat(bare, lost);
}, index);

// The progress bars of the shown view: value, range, the number shown
// beside the bar and the bar's accessible name.
const progressShown = (page, index) => page.evaluate((i) => {
  const frame = document.getElementById(document.querySelectorAll("ul.tab > li.tabbtn")[i].id + "f");
  return Array.from(frame.querySelectorAll(".vq-view progress")).map((e) => ({
    value: e.value, max: e.max, name: e.getAttribute("aria-label"),
    text: e.nextElementSibling ? e.nextElementSibling.textContent.trim() : null,
    visible: e.getClientRects().length > 0 }));
}, index);

// The numerical tiles of the shown view, each with the texts it shows and
// whatever is painted over them: a rectangle later in the drawing that
// overlaps a text and is not see-through.
const tilesShown = (page, index) => page.evaluate((i) => {
  const frame = document.getElementById(document.querySelectorAll("ul.tab > li.tabbtn")[i].id + "f");
  const overlaps = (a, b) => Math.min(a.right, b.right) - Math.max(a.left, b.left) > 1 &&
    Math.min(a.bottom, b.bottom) - Math.max(a.top, b.top) > 1;
  const opaque = (e) => {
    const style = getComputedStyle(e);
    const fill = style.fill;
    return style.visibility !== "hidden" && Number(style.fillOpacity) > 0 && Number(style.opacity) > 0 &&
      fill !== "none" && fill !== "transparent" && !/rgba\([^)]*,\s*0\)$/.test(fill);
  };
  return Array.from(frame.querySelectorAll(".vq-view li.numplot svg")).map((svg) => {
    const texts = Array.from(svg.querySelectorAll("text")).filter((t) => t.textContent.trim() !== "");
    const rects = Array.from(svg.querySelectorAll("rect"));
    const covered = [];
    texts.forEach((t) => {
      const box = t.getBoundingClientRect();
      rects.filter((r) => t.compareDocumentPosition(r) & Node.DOCUMENT_POSITION_FOLLOWING)
        .filter((r) => overlaps(box, r.getBoundingClientRect()) && opaque(r))
        .forEach((r) => covered.push(t.textContent.trim() + " under rect." + r.getAttribute("class")));
    });
    return { texts: texts.map((t) => t.textContent.trim()), covered };
  });
}, index);

// The sides of a box along which a ring of `colour` shows in a screenshot
// of the box with `margin` px around it (PNG bytes): per side, whether at
// four in five of the points along its middle the ring's colour covers at
// least two pixels just outside the box. Read on `scratch`, a blank page.
const ringSides = (scratch, png, colour, box, margin) => scratch.evaluate(async ([data, ring, b, m]) => {
  const image = new Image();
  image.src = "data:image/png;base64," + data;
  await image.decode();
  const canvas = document.createElement("canvas");
  canvas.width = image.width;
  canvas.height = image.height;
  const context = canvas.getContext("2d");
  context.drawImage(image, 0, 0);
  const pixels = context.getImageData(0, 0, image.width, image.height).data;
  const near = (x, y) => {
    const k = (Math.round(y) * image.width + Math.round(x)) * 4;
    return Math.abs(pixels[k] - ring[0]) + Math.abs(pixels[k + 1] - ring[1]) + Math.abs(pixels[k + 2] - ring[2]) < 90;
  };
  // Outwards from each side: x, y of a point at `along` (0 to 1) and
  // `out` px past the side.
  const sides = {
    top: (along, out) => [m + along * b.width, m - out],
    right: (along, out) => [m + b.width - 1 + out, m + along * b.height],
    bottom: (along, out) => [m + along * b.width, m + b.height - 1 + out],
    left: (along, out) => [m - out, m + along * b.height],
  };
  const shown = {};
  for (const [side, at] of Object.entries(sides)) {
    let covered = 0;
    const points = [0.3, 0.4, 0.5, 0.6, 0.7];
    for (const along of points) {
      let thick = 0;
      for (let out = 1; out < m; out++) if (near(...at(along, out))) thick++;
      if (thick >= 2) covered++;
    }
    shown[side] = covered >= 4;
  }
  return shown;
}, [png.toString("base64"), colour, box, margin]);

// Waits until the shown view's plot and panel keep their boxes over a few
// of the page's polls (a busy machine draws late).
const steady = async (page, index) => {
  const boxes = () => page.evaluate((i) => {
    const frame = document.getElementById(document.querySelectorAll("ul.tab > li.tabbtn")[i].id + "f");
    return JSON.stringify(Array.from(frame.querySelectorAll(".vq-view > *, .vq-view > * svg, .vq-view h3"))
      .map((e) => { const r = e.getBoundingClientRect(); return [r.left, r.top, r.width, r.height]; }));
  }, index);
  let last = await boxes();
  for (let tries = 0; tries < 20; ++tries) {
    await settled(page);
    const now = await boxes();
    if (now === last) return;
    last = now;
  }
};

// How each shown element that `selector` selects is drawn: the colour of
// its text (fields: those that show text) or of its stroke, the opacity it
// is drawn with and the backgrounds behind it (the opaque one first, its
// own last).
const drawnOver = (page, selector, fields) => page.evaluate(([s, text]) => Array.from(document.querySelectorAll(s))
  .filter((e) => e.getClientRects().length > 0 && getComputedStyle(e).visibility !== "hidden")
  .map((e) => ({ e, shows: !text ? "" : e.localName === "select" ? (e.selectedOptions[0] || {}).textContent || ""
    : e.localName === "input" ? (["checkbox", "radio", "hidden"].includes(e.type) ? "" : e.value) : e.textContent }))
  .filter(({ shows }) => !text || shows.trim() !== "")
  .map(({ e, shows }) => {
    let opacity = 1;
    const behind = [];
    for (let up = e; up; up = up.parentElement) {
      const style = getComputedStyle(up);
      opacity *= Number(style.opacity);
      const background = style.backgroundColor;
      if (!/^rgba\(.*, 0\)$/.test(background) && background !== "transparent") behind.unshift(background);
      if (/^rgb\(/.test(background)) break;
    }
    return { id: e.id || (e.previousElementSibling || {}).id, text: shows.trim(), opacity, behind,
             colour: text ? getComputedStyle(e).color : getComputedStyle(e).stroke };
  }), [selector, fields]);

// axe-core's serious and critical findings on what `selector` selects.
const findings = (page, selector) => page.evaluate(async (s) => {
  const result = await axe.run(s ? document.querySelector(s) : document,
                               { runOnly: ["wcag2a", "wcag2aa", "wcag21a", "wcag21aa"] });
  return result.violations.filter((v) => v.impact === "serious" || v.impact === "critical")
    .map((v) => ({ id: v.id, impact: v.impact, nodes: v.nodes.slice(0, 5).map((n) => n.target.join(" ")) }));
}, selector);

// The tick labels of the shown view's plots as a user sees them: each
// label that its plot's clip region (or, outside one, the drawing's own
// edge) cuts, each shown label that the labels' fade lies over, and each
// power of ten with how its exponent stands against the base "10"
// (smaller, raised, adjoining).
const axisLabels = (page, index) => page.evaluate((i) => {
  const frame = document.getElementById(document.querySelectorAll('ul.tab > li.tabbtn')[i].id + 'f');
  const view = frame.querySelector('.vq-view');
  const numeric = /^[\u2212-]?\d+(\.\d+)?$/;
  const texts = Array.from(view.querySelectorAll(':scope > :not(.vq-figure-controls) svg text'))
                    .filter((t) => t.getClientRects().length > 0 && getComputedStyle(t).visibility !== 'hidden')
                    .filter((t) => numeric.test(t.textContent.trim()) || t.querySelector('tspan.explabel'));
  // A clip path's shape is not drawn and has no box of its own: its
  // rectangle is placed in the user space of the group it clips.
  const edgeOf = (t) => {
    const clipped = t.closest('[clip-path]');
    const ref = clipped && /url\(#([^)]+)\)/.exec(clipped.getAttribute('clip-path'));
    const clip = ref && document.getElementById(ref[1]);
    const shape = clip && clip.querySelector('rect');
    if (!shape) return t.ownerSVGElement.getBoundingClientRect();
    const m = clipped.getScreenCTM();
    const at = (x, y) => new DOMPoint(x, y).matrixTransform(m);
    const x = shape.x.baseVal.value;
    const y = shape.y.baseVal.value;
    const a = at(x, y);
    const b = at(x + shape.width.baseVal.value, y + shape.height.baseVal.value);
    return {left: Math.min(a.x, b.x), right: Math.max(a.x, b.x), top: Math.min(a.y, b.y), bottom: Math.max(a.y, b.y)};
  };
  const cut = [];
  const faded = [];
  const powers = [];
  const over = (a, b) => Math.min(a.right, b.right) - Math.max(a.left, b.left) > 0.5 &&
      Math.min(a.bottom, b.bottom) - Math.max(a.top, b.top) > 0.5;
  for (const t of texts) {
    const r = t.getBoundingClientRect();
    const e = edgeOf(t);
    const apart = r.right <= e.left || r.left >= e.right || r.bottom <= e.top || r.top >= e.bottom;
    const inside = r.left >= e.left - 0.5 && r.right <= e.right + 0.5 && r.top >= e.top - 0.5 &&
        r.bottom <= e.bottom + 0.5;
    if (!apart && !inside) {
      cut.push({
        text: t.textContent,
        label: [r.left, r.top, r.right, r.bottom].map(Math.round),
        edge: [e.left, e.top, e.right, e.bottom].map(Math.round)
      });
    }
    const fades = inside ? Array.from(t.ownerSVGElement.parentNode.querySelectorAll('svg rect.svg-fade')) : [];
    if (fades.some((f) => over(r, f.getBoundingClientRect()))) {
      faded.push({text: t.textContent, label: [r.left, r.top, r.right, r.bottom].map(Math.round)});
    }
    const sup = t.querySelector('tspan.explabel');
    if (sup && inside) {
      const base = t.getExtentOfChar(1);
      const exp = sup.getBBox();
      powers.push({
        text: t.textContent,
        smaller: parseFloat(getComputedStyle(sup).fontSize) <= 0.8 * parseFloat(getComputedStyle(t).fontSize),
        raised: exp.y < base.y - 1 && exp.y + exp.height < base.y + base.height,
        adjoining: Math.abs(exp.x - (base.x + base.width)) <= 1.5
      });
    }
  }
  return {count: texts.length, cut, faded, powers};
}, index);

// The tick marks and zero lines of the shown view's plots: for each kind,
// how many are drawn and the colours they are stroked in, with the plot's
// background they stand on.
const axisMarks = (page, index) => page.evaluate((i) => {
  const frame = document.getElementById(document.querySelectorAll('ul.tab > li.tabbtn')[i].id + 'f');
  const view = frame.querySelector('.vq-view');
  const marks = {};
  for (const kind of ['mticks', 'sticks', 'zerogrid']) {
    const paths = Array.from(view.querySelectorAll(':scope > :not(.vq-figure-controls) svg path.' + kind))
                      .filter((p) => p.getClientRects().length > 0 && getComputedStyle(p).visibility !== 'hidden');
    marks[kind] = paths.map((p) => {
      const s = getComputedStyle(p);
      const fade = p.ownerSVGElement.querySelector('rect.svg-fade, rect.svg-innerBg');
      return { stroke: s.stroke, opacity: Number(s.strokeOpacity) * Number(s.opacity), width: s.strokeWidth,
               background: fade ? getComputedStyle(fade).fill : getComputedStyle(document.body).backgroundColor };
    });
  }
  return marks;
}, index);


// The texts of the shown view's legend rows.
const legendTexts = (page) => page.evaluate(() => Array.from(
  document.querySelectorAll(".tab-content.show .vq-view g.legendrow text")).map((t) => t.textContent.trim()));

// Waits until the shown view's legend has a row reading `text`.
const legendShows = (page, text) => page.waitForFunction((t) => Array.from(
  document.querySelectorAll(".tab-content.show .vq-view g.legendrow text")).some((e) => e.textContent.trim() === t),
text, { timeout: TIMEOUT });

// The shown view's select whose id ends in `suffix`.
const shownSelect = (suffix) => ".tab-content.show .vq-view select[id$=\"" + suffix + "\"]";

// Chooses the option labelled `label` as a user does, and waits until the
// session has it.
async function pickByLabel(page, suffix, label) {
  await page.selectOption(shownSelect(suffix), { label });
  await settled(page);
  await settled(page);
  return page.$eval(shownSelect(suffix), (e) => ({ value: e.value,
    shown: e.selectedOptions[0] ? e.selectedOptions[0].textContent : "" }));
}

run((browser) => inContext(browser, evidence, "views", async (page, context, lines) => {
  await page.setViewportSize({ width: 1600, height: 1000 });
  await startSession(page, base, layout, deviceInterface);
  await polling(page);
  await page.waitForFunction(() => document.querySelectorAll("ul.tab > li.tabbtn").length > 0, null,
                             { timeout: TIMEOUT });
  // The session selects the layout's tabs as it restores them: the views
  // are shown once it has done so.
  await settled(page);
  await settled(page);
  await page.addScriptTag({ content: axe.source });
  fs.mkdirSync(shots, { recursive: true });
  let theme = "light";
  await answerRequests(async (word, argument) => {
    if (word === "quit") return null;
    if (word === "size") return resizeWindow(page, argument);
    if (word === "theme") {
      await page.evaluate((v) => vq.transport.set("/local/theme", "int", v), argument);
      await page.waitForFunction((dark) => document.documentElement.classList.contains("vq-theme-dark") === dark,
                                 argument === "1", { timeout: TIMEOUT });
      theme = argument === "1" ? "dark" : "light";
      await settled(page);
      return colours(page);
    }
    if (word === "view") {
      const [index, name, plots] = argument.split(":");
      await clickTab(page, Number(index));
      await page.waitForFunction((i) => {
        const li = document.querySelectorAll("ul.tab > li.tabbtn")[i];
        const frame = document.getElementById(li.id + "f");
        if (!frame || !frame.classList.contains("show")) return false;
        const view = frame.querySelector(".vq-view");
        // It is laid out and its fields have their values.
        const panel = view ? view.querySelector(":scope > .vq-figure-controls") : null;
        return panel && panel.getBoundingClientRect().width > 0 &&
          (Array.from(view.querySelectorAll("input[type=text]")).some((e) => e.value !== "") ||
           Array.from(view.querySelectorAll("span[data-vqpath]")).some((e) => e.textContent.trim() !== "") ||
           Array.from(view.querySelectorAll("select[size]")).some((e) => e.options.length > 0) ||
           // The signal choice of an add-signal row, which the session fills.
           Array.from(view.querySelectorAll("select[id$=signaltoadd]")).some((e) => e.options.length > 0));
      }, Number(index), { timeout: TIMEOUT });
      // The session has fitted the figure to the window (after a new size
      // it may take a while on a busy machine).
      await page.waitForFunction((i) => {
        const frame = document.getElementById(document.querySelectorAll("ul.tab > li.tabbtn")[i].id + "f");
        const panel = frame.querySelector(".vq-view > .vq-figure-controls");
        return panel.getBoundingClientRect().right <= innerWidth + 0.5;
      }, Number(index), { timeout: 20000 }).catch(() => {});
      // A plotting view has drawn its plot.
      if (plots === "1") {
        await page.waitForFunction(() => Array.from(document.querySelectorAll(
          ".tab-content.show .vq-view > :not(.vq-figure-controls) svg")).some((e) => e.getBoundingClientRect().width > 100),
        null, { timeout: 20000 }).catch(() => {});
      }
      // The row in sight, as a user scrolls to it; the drawing settles.
      await page.evaluate((i) => document.getElementById(document.querySelectorAll("ul.tab > li.tabbtn")[i].id + "f")
        .closest(".container").scrollIntoView({ block: "start" }), Number(index));
      await steady(page, Number(index));
      const shown = await measure(page, Number(index));
      shown.axisLabels = await axisLabels(page, Number(index));
      shown.axisMarks = await axisMarks(page, Number(index));
      // The whole page: the other tabs are hidden and axe-core leaves them.
      const found = await findings(page, null);
      const size = shown.window.width + "x" + shown.window.height;
      const file = path.join(shots, name + "-" + theme + "-" + size + ".png");
      await page.screenshot({ path: file });
      return Object.assign(shown, { axe: found, screenshot: file, theme, colours: await colours(page),
                                    coded: await codedFields(page, Number(index)),
                                    cutTexts: await cutTexts(page, Number(index)),
                                    coveredTexts: await coveredTexts(page, Number(index)),
                                    emptyGroups: await emptyGroups(page, Number(index)),
                                    progress: await progressShown(page, Number(index)),
                                    tiles: await tilesShown(page, Number(index)),
                                    // Binary blocks the page could not paint, since the page opened.
                                    unpainted: lines.filter((l) => / binary block /.test(l)) });
    }
    if (word === "dialogs") {
      const answer = {};
      for (const opened of OPENED) {
        await page.click(opened.open);
        await page.waitForFunction(opened.shown, null, { timeout: TIMEOUT });
        const found = await findings(page, opened.selector);
        const file = path.join(shots, opened.part + "-" + theme + ".png");
        await page.screenshot({ path: file });
        // Its buttons: whether each is marked read-only, works, and looks so.
        const buttons = await page.evaluate((s) => Array.from(document.querySelectorAll(s + " button")).map((b) => ({
          name: b.textContent.trim(), readOnly: b.hasAttribute("readonly"), disabled: b.disabled,
          ariaDisabled: b.getAttribute("aria-disabled"), opacity: Number(getComputedStyle(b).opacity) })),
        opened.selector);
        answer[opened.part] = { axe: found, screenshot: file, buttons };
        await page.click(opened.close);
        await page.waitForFunction((s) => {
          const e = document.querySelector(s);
          return e.localName === "dialog" ? !e.open : e.hidden;
        }, opened.selector, { timeout: TIMEOUT });
      }
      return answer;
    }
    if (word === "type") {
      const [suffix, ...rest] = decodeURIComponent(argument).split("=");
      // The page is XHTML, whose fields the locators' own value calls do
      // not take: the keys go to the focused field.
      const selector = ".tab-content.show .vq-view input[id$=\"" + suffix + "\"]";
      const value = () => page.evaluate((s) => document.querySelector(s).value, selector);
      const before = await value();
      await page.focus(selector);
      await page.keyboard.press("Control+A");
      await page.keyboard.type(rest.join("="));
      await page.keyboard.press("Tab");
      // The field shows the device's answer in its own form (the same text
      // when that was typed).
      await page.waitForFunction(([s, typed]) => {
        const e = document.querySelector(".tab-content.show .vq-view input[id$=\"" + s + "\"]");
        return e && e.value !== typed && document.activeElement !== e;
      }, [suffix, rest.join("=")], { timeout: 10000 }).catch(() => {});
      await settled(page);
      return { before, after: await value() };
    }
    if (word === "choices") {
      return page.evaluate((suffixes) => Array.from(document.querySelectorAll(".tab-content.show .vq-view select"))
        .filter((e) => suffixes.some((x) => e.id.endsWith(x))).map((e) => ({
          id: e.id, value: e.value, shown: e.selectedOptions[0] ? e.selectedOptions[0].textContent : "",
          multiple: e.multiple, chosen: Array.from(e.selectedOptions).map((o) => o.value),
          options: Array.from(e.options).map((o) => [o.value, o.textContent]) })), argument.split(","));
    }
    if (word === "pick") {
      const [suffix, ...label] = decodeURIComponent(argument).split("=");
      return pickByLabel(page, suffix, label.join("="));
    }
    if (word === "addsignal") {
      const [signal, channel, legend] = decodeURIComponent(argument).split("|");
      // The view's selection emptied first, so that the legend shows what
      // the row adds.
      const view = await page.$eval(shownSelect("signaltoadd"), (e) => e.id.replace(/signaltoadd$/, ""));
      await page.evaluate((v) => vq.transport.set("/local/" + v + "/signalselect", "string", ""), view);
      await page.waitForFunction(() => !document.querySelector(".tab-content.show .vq-view g.legendrow"), null,
                                 { timeout: TIMEOUT });
      await pickByLabel(page, "signaltoadd", signal);
      await pickByLabel(page, "channelselect", channel);
      await page.click(".tab-content.show .vq-view button:text-is(\"Add signal\")");
      await legendShows(page, legend);
      return { legend: await legendTexts(page),
               stored: await page.$eval(shownSelect("signaltoadd"), (e) => e.value) };
    }
    if (word === "record") {
      const view = await page.evaluate(() =>
        document.querySelector(".tab-content.show .vq-view input[id$=single]").id.replace(/single$/, ""));
      await page.click("label[for=\"" + view + "single\"]");
      await settled(page);
      await page.click("label[for=\"" + view + "forcetrigger\"], #" + view + "forcetrigger");
      await page.waitForFunction((id) => Number(document.getElementById(id + "progress").value) === 100 &&
                                   document.querySelector("#" + id + "p0 .wave-line, #" + id + "p0 .wave"), view,
                                 { timeout: TIMEOUT });
      await legendShows(page, decodeURIComponent(argument));
      return { legend: await legendTexts(page),
               traces: await page.evaluate((id) => document.querySelectorAll("#" + id + "p0 .wave-line, #" + id + "p0 .wave")
                                             .length, view) };
    }
    if (word === "dimmed") {
      return drawnOver(page, ".tab-content.show .vq-view :is(select, input, button)" +
                       ":is(:disabled, [readonly], [aria-disabled=true])", true);
    }
    if (word === "marks") return drawnOver(page, ".tab-content.show .vq-view rect.close-btn-bg + path", false);
    if (word === "single") {
      const view = await page.evaluate(() =>
        document.querySelector(".tab-content.show .vq-view input[id$=single]").id.replace(/single$/, ""));
      await page.click("label[for=\"" + view + "single\"]");
      await page.waitForFunction((id) => Number(document.getElementById(id + "progress").value) === 100 &&
                                   !document.getElementById(id + "single").checked, view, { timeout: TIMEOUT });
      return { progress: await page.$eval("#" + view + "progress", (e) => Number(e.value)) };
    }
    if (word === "history") {
      await page.waitForFunction(() => document.querySelector(".tab-content.show .vq-view tr.hlist_row"), null,
                                 { timeout: TIMEOUT });
      await settled(page);
      const rows = await page.evaluate(() => Array.from(document.querySelectorAll(".tab-content.show .vq-view tr.hlist_row"))
        .map((r) => {
          const swatch = r.querySelector(".hlist_cpicker");
          return { name: (r.querySelector(".hlist_signame") || {}).value,
                   swatch: swatch ? getComputedStyle(swatch).backgroundColor : null,
                   tooltip: swatch ? swatch.title : null };
        }));
      const file = path.join(shots, argument + "-history-" + theme + ".png");
      await page.screenshot({ path: file });
      return { rows, axe: await findings(page, null), screenshot: file };
    }
    if (word === "rings") {
      // The panel's text fields that show, by id, each with its name.
      const fields = await page.evaluate(() => Array.from(document.querySelectorAll(
        ".tab-content.show .vq-view > .vq-figure-controls input:is([type=\"text\"], :not([type])):not([readonly])"))
        .filter((e) => e.id && e.getClientRects().length > 0 && getComputedStyle(e).visibility !== "hidden")
        .map((e) => {
          const label = document.querySelector("label[for=\"" + CSS.escape(e.id) + "\"]");
          return { id: e.id, name: (e.getAttribute("aria-label") || (label ? label.textContent : "")).trim() };
        }));
      const scratch = await page.context().newPage();
      const MARGIN = 6;
      const answer = [];
      try {
        for (const field of fields) {
          const shown = await page.evaluate((id) => {
            const e = document.getElementById(id);
            e.scrollIntoView({ block: "center" });
            e.focus();
            const r = e.getBoundingClientRect();
            const ring = getComputedStyle(e).outlineColor.match(/\d+/g).slice(0, 3).map(Number);
            return { box: { x: r.left, y: r.top, width: r.width, height: r.height }, ring,
                     focused: document.activeElement === e && e.matches(":focus-visible") };
          }, field.id);
          const { x, y, width, height } = shown.box;
          const png = await page.screenshot({ clip: { x: Math.round(x) - MARGIN, y: Math.round(y) - MARGIN,
                                                      width: Math.round(width) + 2 * MARGIN,
                                                      height: Math.round(height) + 2 * MARGIN } });
          answer.push({ name: field.name, id: field.id, focused: shown.focused,
                        sides: await ringSides(scratch, png, shown.ring,
                                               { width: Math.round(width), height: Math.round(height) }, MARGIN) });
        }
      } finally {
        await scratch.close();
        await page.evaluate(() => document.activeElement && document.activeElement.blur());
      }
      return answer;
    }
    if (word === "tabkeys") {
      const strip = () => page.evaluate(() => {
        const list = document.querySelector("ul.tab");
        const tabs = Array.from(list.querySelectorAll(":scope > li"));
        const selected = tabs.find((li) => li.getAttribute("aria-selected") === "true");
        return { role: list.getAttribute("role"), name: list.getAttribute("aria-label"),
                 tabs: tabs.filter((li) => li.getAttribute("role") === "tab").map((li) => ({
                   name: li.textContent.trim(), stop: li.tabIndex === 0,
                   panel: (document.getElementById(li.getAttribute("aria-controls")) || {}).getAttribute
                     ? document.getElementById(li.getAttribute("aria-controls")).getAttribute("role") : null })),
                 selected: selected ? selected.textContent.trim() : null,
                 focused: document.activeElement && document.activeElement.closest("ul.tab > li")
                   ? document.activeElement.textContent.trim() : null,
                 shown: selected && document.getElementById(selected.id + "f")
                   ? document.getElementById(selected.id + "f").classList.contains("show") : false };
      });
      // Each key moves the selection and the focus off the tab it left.
      const left = (from) => page.waitForFunction((f) => {
        const now = document.querySelector("ul.tab > li[aria-selected=\"true\"]");
        return now && now.textContent.trim() !== f && document.activeElement === now;
      }, from, { timeout: TIMEOUT }).catch(() => {});
      await page.focus("ul.tab > li[aria-selected=\"true\"]");
      const start = await strip();
      await page.keyboard.press("ArrowRight");
      await left(start.selected);
      const right = await strip();
      await page.keyboard.press("ArrowLeft");
      await left(right.selected);
      return { start, right, left: await strip() };
    }
    throw new Error("unknown request " + word);
  });
  return { done: true };
}));
