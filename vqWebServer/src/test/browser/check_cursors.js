// The plot check's cursor placings: opens the real session's page with the
// host figure in Chromium, places the four cursors as a saved setting puts
// them (their values written to their paths), and presses each handle a
// person sees, at its centre and near each of its edges, then drags 30
// pixels along the cursor's axis, towards the middle of the plot. Where
// handles overlap, the one drawn on top is the one a person sees there.
// For every press: which cursor was expected (the topmost handle at the
// point), which cursors' lines moved and by how much. The placings: the
// cursors apart; each pair at one level in the middle; each pair at one
// level at either edge of the window; one of a pair at each edge. Then,
// placed apart, each cursor's read-out is pressed at its middle and near
// its left edge and dragged 30 pixels across the plot: the press reaches
// the plot beneath, which pans by as much. Prints what it saw as one JSON
// line. Arguments: the web server's base URL, the
// evidence folder (a screenshot, the console and the plot's markup stay
// there on failure).
"use strict";
const kit = require("./kit.js");
const { settle, axes, drag, keepEvidence, replyFailures } = require("./plotview.js");

const [base, evidence] = process.argv.slice(2);
const PLOT = "hfp0";
const CURSORS = [
  { name: "Y1", id: "c0y", path: "horiz/0", vertical: false },
  { name: "X1", id: "c0x", path: "vert/0", vertical: true },
  { name: "Y2", id: "c1y", path: "horiz/1", vertical: false },
  { name: "X2", id: "c1x", path: "vert/1", vertical: true },
];
const MOVE = 30;
// Inside a handle's visible square, this far from its edges.
const NEAR_EDGE = 3;

// Where each cursor stands, as fractions of the plot along its axis (0 the
// left or bottom edge); beyond 0 or 1 it lies off the window and is drawn
// at its edge.
const PLACINGS = [
  { name: "apart", at: { X1: 0.3, X2: 0.6, Y1: 0.3, Y2: 0.6 } },
  { name: "one level in the middle", at: { X1: 0.5, X2: 0.5, Y1: 0.5, Y2: 0.5 } },
  { name: "one level at the low edges", at: { X1: 0, X2: 0, Y1: 0, Y2: 0 } },
  { name: "one level at the high edges", at: { X1: 1, X2: 1, Y1: 1, Y2: 1 } },
  { name: "one level beyond the low edges", at: { X1: -0.2, X2: -0.1, Y1: -0.2, Y2: -0.1 } },
  { name: "one level beyond the high edges", at: { X1: 1.1, X2: 1.2, Y1: 1.1, Y2: 1.2 } },
  { name: "at either edge", at: { X1: 0, X2: 1, Y1: 1, Y2: 0 } },
];

// What a person sees of the cursors: each handle's square as far as the
// plot shows it (the plot clips what lies past its edges), in the order
// they are drawn, and each cursor's place along its axis (its handle's
// middle, where a cursor beyond the window is drawn) and read-out.
function seen(page) {
  return page.evaluate(([plot, cursors]) => {
    const area = document.getElementById(plot + "panaxis").getBoundingClientRect();
    const handles = [];
    const state = {};
    cursors.forEach((c) => {
      const square = document.getElementById(plot + c.id + (c.vertical ? "vbox" : "hbox"));
      const text = document.getElementById(plot + c.id + (c.vertical ? "vt0" : "ht0"));
      if (!square || !text) return;
      const r = square.getBoundingClientRect();
      state[c.name] = { place: c.vertical ? r.left + r.width / 2 : r.top + r.height / 2, label: text.textContent };
      const left = Math.max(r.left, area.left), right = Math.min(r.right, area.right);
      const top = Math.max(r.top, area.top), bottom = Math.min(r.bottom, area.bottom);
      if (right - left < 1 || bottom - top < 1) return;
      handles.push({ name: c.name, square, left, right, top, bottom });
    });
    // In the order they are painted: the last one that holds a point is
    // the one on top there.
    handles.sort((a, b) => (a.square.compareDocumentPosition(b.square) & Node.DOCUMENT_POSITION_FOLLOWING ? -1 : 1));
    return {
      area: { left: area.left, top: area.top, width: area.width, height: area.height },
      handles: handles.map((h) => ({ name: h.name, left: h.left, right: h.right, top: h.top, bottom: h.bottom })),
      state,
    };
  }, [PLOT, CURSORS]);
}

function topmostAt(handles, [x, y]) {
  let found = null;
  handles.forEach((h) => {
    if (x >= h.left && x <= h.right && y >= h.top && y <= h.bottom) found = h.name;
  });
  return found;
}

async function check(page) {
  const results = { presses: [] };
  try {
    await page.goto(base + "/");
    await page.waitForFunction((plot) => document.getElementById(plot + "panaxis") !== null &&
                                         document.getElementById(plot + "c1xvbox") !== null &&
                                         document.getElementById(plot + "c1yhbox") !== null, PLOT,
                               { timeout: 30000 });
    await settle(page);
    const view = await axes(page, PLOT, "Frequency", "Hz");
    const a = view.area;
    // The vertical axis's values at the rows of its tick labels.
    const ys = view.yLabels.filter((t) => t.tick !== null).sort((p, q) => p.tick - q.tick);
    if (ys.length < 2) throw new Error("fewer than two frequency ticks: " + JSON.stringify(view.yLabels));
    const yPerPixel = (ys[ys.length - 1].v - ys[0].v) / (ys[ys.length - 1].tick - ys[0].tick);
    const valueAt = (cursor, fraction) => cursor.vertical
      ? view.x.left + fraction * a.width * view.x.perPixel
      : ys[0].v + (a.top + a.height * (1 - fraction) - ys[0].tick) * yPerPixel;

    const place = async (placing) => {
      await page.evaluate(([plot, cursors, values]) => {
        cursors.forEach((c, k) => window.vq.transport.send(
          "?action=set&path=" + encodeURIComponent("/local/" + plot + "/cursor/" + c.path) +
          "&format=double&data=" + values[k]));
      }, [PLOT, CURSORS, CURSORS.map((c) => valueAt(c, placing.at[c.name]))]);
      await settle(page);
      await settle(page);
      return seen(page);
    };

    for (const placing of PLACINGS) {
      const before = await place(placing);
      for (const handle of before.handles) {
        const cx = (handle.left + handle.right) / 2, cy = (handle.top + handle.bottom) / 2;
        const points = {
          centre: [cx, cy],
          "near the left edge": [handle.left + NEAR_EDGE, cy],
          "near the right edge": [handle.right - NEAR_EDGE, cy],
          "near the top edge": [cx, handle.top + NEAR_EDGE],
          "near the bottom edge": [cx, handle.bottom - NEAR_EDGE],
        };
        for (const [where, point] of Object.entries(points)) {
          const expected = topmostAt(before.handles, point);
          // Towards the middle of the plot along the expected cursor's axis.
          const vertical = expected ? expected.charAt(0) === "X" : handle.name.charAt(0) === "X";
          const middle = vertical ? a.left + a.width / 2 : a.top + a.height / 2;
          const sign = (vertical ? point[0] : point[1]) < middle ? 1 : -1;
          const dx = vertical ? sign * MOVE : 0, dy = vertical ? 0 : sign * MOVE;
          const start = (await place(placing)).state;
          // What the pointer meets there, for the report.
          const taken = await page.evaluate(([x, y]) => {
            const element = document.elementFromPoint(x, y);
            return element ? (element.id || element.localName + "." + element.getAttribute("class") + " in " +
                              (element.parentNode.id || "")) : null;
          }, point);
          await page.mouse.move(point[0], point[1]);
          await page.mouse.down();
          for (let i = 1; i <= 3; ++i) await page.mouse.move(point[0] + (dx * i) / 3, point[1] + (dy * i) / 3);
          await page.mouse.up();
          await settle(page);
          const after = (await seen(page)).state;
          const moved = {};
          Object.keys(start).forEach((name) => {
            const by = Math.round(after[name].place - start[name].place);
            if (by !== 0 || after[name].label !== start[name].label) moved[name] = by;
          });
          results.presses.push({ placing: placing.name, handle: handle.name, where, point, expected, taken,
                                 move: vertical ? dx : dy, moved });
        }
      }
    }
    // The read-outs: each one's box as far as the plot shows it, and the
    // plot's time at its left edge before and after a drag that starts on
    // the box and runs along the time axis towards the middle.
    results.readouts = [];
    for (const c of CURSORS) {
      for (const where of ["middle", "near the left edge"]) {
        await place(PLACINGS[0]);
        const box = await page.evaluate(([plot, c]) => {
          const text = document.getElementById(plot + c.id + (c.vertical ? "vt0" : "ht0"));
          const r = text.parentNode.querySelector("rect.label-bg").getBoundingClientRect();
          return { left: r.left, right: r.right, top: r.top, bottom: r.bottom };
        }, [PLOT, c]);
        const point = where === "middle" ? [(box.left + box.right) / 2, (box.top + box.bottom) / 2]
                                         : [box.left + 2, (box.top + box.bottom) / 2];
        const dx = point[0] < a.left + a.width / 2 ? MOVE : -MOVE;
        const start = await axes(page, PLOT, "Frequency", "Hz");
        await drag(page, point, dx, 0, false);
        await settle(page);
        const end = await axes(page, PLOT, "Frequency", "Hz");
        results.readouts.push({ cursor: c.name, where, point, move: dx,
                                panned: Math.round((start.x.left - end.x.left) / start.x.perPixel) });
      }
    }
    results.failures = await replyFailures(page);
    return results;
  } catch (e) {
    await keepEvidence(page, PLOT, evidence, "cursors");
    throw new Error(e.message + "\nseen so far: " + JSON.stringify(results));
  }
}

kit.run((browser) => kit.inContext(browser, evidence, "cursors", check));
