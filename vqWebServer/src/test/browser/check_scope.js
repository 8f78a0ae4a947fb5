// The scope check's driver: opens the real session's page in Chromium,
// loads the layout with the scope tab and then answers the test's
// requests, one line each on stdin, with one JSON line on stdout:
//   "set <name> <type> <value>"  sets the tab's local path <name> as its
//                control does
//   "image"      decodes the wave image of channel 1 through Chromium's
//                decoder: per image column the mean lit row, read back as a
//                value through the vertical axis labels, and per column the
//                time or frequency through the horizontal axis labels
//   "drag <dy>"  drags the trigger marker's handle by dy pixels (down
//                positive) with the mouse, in ten moves
//   "quickdrag <dy>"  the same in one move, as a quick hand does
//   "plotset <name> <type> <value>"  sets the plot's local path <name>
//                (a zoom button's "zoominx", "homex", ...)
//   "width <px>" sets the window's width (the page resizes its plots)
//   "cursors"    shows the vertical cursors where the page places them and
//                answers where they are drawn: their lines' page x and
//                their read-outs
//   "screenshot <name>"  the page into the evidence folder as <name>.png
//   "trigger"    where the trigger level's line is drawn: its page y,
//                whether it lies inside the plot area, and its computed
//                stroke, dashes and width beside a cursor line's
//   "type <label> <text>"  types <text> into the text field of that
//                accessible name as a user does, and leaves it with Tab
//   "fill <label>=<text>"  the same for a label of several words
//   "refill <label>=<first>|<second>"  fills in <first> and leaves the field;
//                the answer to that entry is held until <second> is typed
//                into the field, and comes while the field still has the
//                focus, before it is left: the field's text before and
//                right after that answer
//   "pick <label>=<option>"  chooses the option of that text in the select
//                list of that accessible name, as a user does
//   "switch <label>=on|off"  sets the switch of that accessible name
//   "options <label>"  the options of that select list: value and text
//   "readout <label>"  the text beside that panel label, as a user reads it
//   "band"       where the trigger marker's band and level line are drawn
//                (page y of the line, of the band's top and bottom edge),
//                the band's computed fill and the line's stroke
//   "x1"         cursor X1 as drawn: its line's page x and its read-out
//   "texts"      the texts of the plot (axis titles, labels, read-outs)
//   "drag1 <dx>" drags cursor X1's handle by dx pixels with the mouse and
//                answers as "x1" does
//   "fullshot <name>"  the whole page into the evidence folder
//   "canvas <n>" over the WebSocket: the next n pictures the server sends
//                for the plot's canvases, each, as the page has painted
//                it, beside the same bytes decoded here pixel by pixel
//                down their columns: how many came, how many the canvas
//                shows exactly, their sizes and the lit pixels of the last
//   "count <way>"  the panel scrolled back to its top, the shot count far
//                out of sight, some replies later brought into view by
//                "wheel", "keys" (Page Down) or a "jump" (scrolled into
//                view): the last count the session sent before it came, what
//                it shows then, and the next count it shows, with whether
//                the session sent that one
//   "quit"
// Arguments: the web server's base URL, the evidence folder, the layout's
// settings name, the device's interface.
"use strict";
const readline = require("readline");
const kit = require("./kit.js");
const { scaled } = require("./plotview.js");

const [base, evidence, layout, deviceInterface] = process.argv.slice(2);
// The screen-to-value maps of both axes, from their tick labels.
async function axes(page, plot) {
  const seen = await page.evaluate((id) => {
    const area = document.getElementById(id + "panaxis").getBoundingClientRect();
    const texts = [];
    document.querySelectorAll("#" + id + " svg text").forEach((t) => {
      const r = t.getBoundingClientRect();
      if (r.width > 0) {
        texts.push({text: t.textContent, x: r.left + r.width / 2, y: r.top + r.height / 2, w: r.width, h: r.height});
      }
    });
    return { area: { left: area.left, top: area.top, width: area.width, height: area.height }, texts };
  }, plot);
  const a = seen.area;
  const numeric = (t) => /^[\u2212-]?\d+(\.\d+)?$/.test(t.text.trim());
  // A label against an end of its axis stands inside the frame, off its
  // tick: the scale is read from the others.
  const END = 16;
  const unitOf = (words, fallback) => {
    const title = seen.texts.find((t) => words.some((w) => t.text.indexOf(w) === 0));
    return title ? (/\(([^)]*)\)/.exec(title.text) || ["", fallback])[1] : fallback;
  };
  const line = (labels) => {
    if (labels.length < 2) throw new Error("fewer than two labels: " + JSON.stringify(seen.texts));
    const first = labels[0];
    const last = labels[labels.length - 1];
    const per = (last.v - first.v) / (last.at - first.at);
    return { per, value: (p) => first.v + (p - first.at) * per, labels: labels.map((l) => [l.v, l.at]) };
  };
  const spectrum = seen.texts.some((t) => t.text.indexOf("Frequency") === 0);
  const yUnit = unitOf(["Wave", "Amplitude"], "V");
  // A spectrum's vertical axis is logarithmic: only its position is used.
  const vertical = spectrum ? {per: NaN, value: () => NaN, labels: []} :
                              line(seen.texts
                                       .filter(
                                           (t) => numeric(t) && t.x < a.left && t.x > a.left - 90 &&
                                               t.y - t.h / 2 > a.top + END && t.y + t.h / 2 < a.top + a.height - END)
                                       .map((t) => ({v: scaled(t.text, yUnit, 'V'), at: t.y}))
                                       .sort((p, q) => p.at - q.at));
  const xBase = spectrum ? "Hz" : "s";
  const xUnit = unitOf(spectrum ? ["Frequency"] : ["Time"], xBase);
  const horizontal = line(seen.texts
                              .filter(
                                  (t) => numeric(t) && t.y > a.top + a.height && t.y < a.top + a.height + 40 &&
                                      t.x - t.w / 2 > a.left + END && t.x + t.w / 2 < a.left + a.width - END)
                              .map((t) => ({v: scaled(t.text, xUnit, xBase), at: t.x}))
                              .sort((p, q) => p.at - q.at));
  return { area: a, vertical, horizontal, spectrum };
}

async function image(page, plot) {
  await page.waitForFunction((id) => {
    const images = Array.from(document.querySelectorAll("#" + id + " image"));
    return images.some((i) => /i0$/.test(i.id) && (i.getAttribute("xlink:href") || i.getAttribute("href") || "")
        .indexOf("data:image/png;base64,") === 0 && i.getBoundingClientRect().height > 10);
  }, plot, { timeout: 30000 });
  const map = await axes(page, plot);
  const found = await page.evaluate(async (a) => {
    const id = a.id;
    const element = Array.from(document.querySelectorAll("#" + id + " image")).filter((i) => /i0$/.test(i.id)).pop();
    const href = element.getAttribute("xlink:href") || element.getAttribute("href");
    const picture = new Image();
    picture.src = href;
    await picture.decode();
    const canvas = document.createElement("canvas");
    canvas.width = picture.naturalWidth;
    canvas.height = picture.naturalHeight;
    const context = canvas.getContext("2d");
    context.drawImage(picture, 0, 0);
    const pixels = context.getImageData(0, 0, canvas.width, canvas.height).data;
    // The newest image may not be laid out yet: it covers the plot area.
    const box = element.getBoundingClientRect();
    const r = box.width > 0 && box.height > 0 ? box : a.area;
    const columns = [];
    for (let x = 0; x < canvas.width; ++x) {
      let sum = 0;
      let count = 0;
      let top = -1;
      // Separate inked runs of the column: one trace draws one.
      let runs = 0;
      let previous = -2;
      for (let row = 0; row < canvas.height; ++row) {
        if (pixels[4 * (row * canvas.width + x) + 3] === 0) continue;
        if (top < 0) top = row;
        if (row !== previous + 1) ++runs;
        previous = row;
        sum += row;
        ++count;
      }
      columns.push(count === 0 ? null : {
        x: r.left + (x + 0.5) * r.width / canvas.width,
        y: r.top + (sum / count + 0.5) * r.height / canvas.height,
        top: r.top + (top + 0.5) * r.height / canvas.height,
        runs,
      });
    }
    // The trace's colour: the mean of its opaque pixels.
    const ink = [0, 0, 0, 0];
    for (let k = 0; k < pixels.length; k += 4) {
      if (pixels[k + 3] < 200) continue;
      for (let c = 0; c < 3; ++c) ink[c] += pixels[k + c];
      ++ink[3];
    }
    const colour = ink[3] === 0 ? null : ink.slice(0, 3).map((c) => Math.round(c / ink[3]));
    const ids = Array.from(document.querySelectorAll("#" + id + " image")).map((i) => i.id + ":" +
        (i.getAttribute("xlink:href") || i.getAttribute("href") || "").length);
    return {
      width: canvas.width,
      height: canvas.height,
      columns,
      colour,
      ids,
      box: {left: r.left, top: r.top, width: r.width, height: r.height}
    };
  }, { id: plot, area: map.area });
  const lit = found.columns.filter((c) => c !== null);
  return {
    width: found.width,
    height: found.height,
    lit: lit.length,
    spectrum: map.spectrum,
    // Column by column: where it lies on the horizontal axis, the value of
    // its mean lit row and of its topmost lit row.
    at: lit.map((c) => map.horizontal.value(c.x)),
    // The same columns' page x, and the plot area they are drawn in.
    xs: lit.map((c) => c.x),
    area: map.area,
    imageBox: found.box,
    values: map.spectrum ? [] : lit.map((c) => map.vertical.value(c.y)),
    tops: lit.map((c) => c.top),
    // Columns with more than one inked run: another trace under this one.
    doubled: lit.filter((c) => c.runs > 1).length,
    perPixel: Math.abs(map.vertical.per),
    horizontalLabels: map.horizontal.labels,
    verticalLabels: map.vertical.labels,
    images: found.ids,
    colour: found.colour,
  };
}

async function drag(page, plot, dy, moves = 10) {
  // Found anew at each step: a reply may have drawn the marker again.
  const handle = page.locator("#" + plot + "mly");
  await handle.waitFor({ state: "attached", timeout: 30000 });
  // The page may hold the marker below the window: it is dragged where seen.
  // Its handle is a level line, whose box has no height (the 20 px stroke
  // that takes the pointer is not in it), which the browser driver counts as
  // not shown: its place is read from the page.
  const box = await page.evaluate((id) => {
    const line = document.getElementById(id);
    if (!line) return null;
    line.scrollIntoView({ block: "center", inline: "nearest" });
    const r = line.getBoundingClientRect();
    return r.width > 0 ? { x: r.x, y: r.y, width: r.width, height: r.height } : null;
  }, plot + "mly");
  if (!box) throw new Error("the trigger marker has no box");
  const x = box.x + box.width / 2;
  const y = box.y + box.height / 2;
  const hit = await page.evaluate((p) => {
    const e = document.elementFromPoint(p.x, p.y);
    return e ? e.localName + "#" + e.id + "." + e.getAttribute("class") : null;
  }, { x, y });
  // For a failure's message: what the press took and the pans the page sent.
  await page.evaluate(() => {
    window.checkDrag = { pressed: null, pans: [] };
    if (window.checkDragRecorded) return;
    window.checkDragRecorded = true;
    document.addEventListener("mousedown", (e) => {
      // Where the line stands as the press lands, and what drew it last.
      const line = document.getElementById(e.target.id.replace(/panaxis$|mly$/, "") + "mly") ||
                   document.querySelector("line.livepan[id$='mly']");
      const r = line ? line.getBoundingClientRect() : null;
      window.checkDrag.pressed = e.target.id;
      window.checkDrag.at = { y: e.clientY, line: r ? r.top + r.height / 2 : null,
                              transform: line && line.parentNode ? line.parentNode.getAttribute("transform") : null };
    }, true);
    const send = vq.transport.send;
    vq.transport.send = function (text) {
      if (/action=pan/.test(text)) window.checkDrag.pans.push(text.replace(/&velocity=[^&]*/, ""));
      return send.apply(this, arguments);
    };
  });
  await page.mouse.move(x, y);
  await page.mouse.down();
  for (let step = 1; step <= moves; ++step) await page.mouse.move(x, y + (dy * step) / moves);
  await page.mouse.up();
  const sent = await page.evaluate(() => window.checkDrag);
  return { ok: true, y, hit, box, pressed: sent.pressed, at: sent.at, pans: sent.pans };
}

async function cursors(page, plot) {
  await page.evaluate((id) => vq.transport.set('/local/' + id + '/cursormodex', 'int', 1), plot);
  // The page draws them after the server's next reply: both lines, upright,
  // with their read-outs.
  const handle = await page.waitForFunction((id) => {
    const lines = Array.from(document.querySelectorAll('#' + id + ' polyline.cursor-line'))
                      .map((l) => {
                        const r = l.getBoundingClientRect();
                        return {x: r.left + r.width / 2, width: r.width, height: r.height};
                      })
                      .filter((l) => l.height > 10 && l.width < 3);
    const texts = Array.from(document.querySelectorAll('#' + id + ' text'))
                      .map((t) => t.textContent)
                      .filter((t) => /^X[12]:/.test(t.trim()));
    return lines.length === 2 && texts.length === 2 ? {lines: lines.map((l) => l.x).sort((p, q) => p - q), texts} :
                                                      null;
  }, plot, {timeout: 30000});
  return handle.jsonValue();
}

// The next `count` canvas blocks for the plot, each compared once the page
// has applied it: the canvas's pixels beside the block decoded down its
// columns and painted into a canvas of its own (a canvas keeps its
// colours premultiplied: both go through the same rounding).
async function canvasBlocks(page, plot, count) {
  return page.evaluate(async (a) => {
    const plain = (bytes) => {
      const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
      const width = view.getUint32(0, true), height = view.getUint32(4, true);
      const rgba = new Uint8ClampedArray(width * height * 4);
      let p = 0;
      const put = (at) => {
        const to = 4 * ((p % height) * width + Math.floor(p / height));
        for (let k = 0; k < 4; ++k) rgba[to + k] = bytes[at + k];
        ++p;
      };
      for (let at = 8; at < bytes.length;) {
        if (bytes[at] > 0) {
          for (let k = 0; k < bytes[at]; ++k) put(at + 1);
          at += 5;
        } else {
          const m = bytes[at + 1] + 1;
          for (let k = 0; k < m; ++k) put(at + 2 + 4 * k);
          at += 2 + 4 * m;
        }
      }
      return p === width * height ? { width, height, rgba } : null;
    };
    const seen = { blocks: 0, same: 0, sizes: [], lit: 0, differing: [] };
    const replies = vq.replies;
    const apply = replies.applyBinary;
    replies.applyBinary = function (buffer) {
      const result = apply.apply(this, arguments);
      const bytes = new Uint8Array(buffer);
      const zero = bytes.indexOf(0, 1);
      const id = bytes[0] === 1 && zero > 0 ? new TextDecoder().decode(bytes.subarray(1, zero)) : "";
      const canvas = document.getElementById(id);
      if (!canvas || id.indexOf(a.plot) !== 0 || seen.blocks >= a.count) return result;
      const expected = plain(bytes.subarray(zero + 1));
      seen.blocks++;
      if (!expected || expected.width !== canvas.width || expected.height !== canvas.height) {
        seen.differing.push(id + ": a block of another size than its canvas");
        return result;
      }
      const scratch = document.createElement("canvas");
      scratch.width = expected.width;
      scratch.height = expected.height;
      const context = scratch.getContext("2d");
      context.putImageData(new ImageData(expected.rgba, expected.width, expected.height), 0, 0);
      const want = context.getImageData(0, 0, scratch.width, scratch.height).data;
      const got = canvas.getContext("2d").getImageData(0, 0, canvas.width, canvas.height).data;
      let differ = -1;
      for (let i = 0; i < want.length && differ < 0; ++i) if (want[i] !== got[i]) differ = i;
      if (differ < 0) seen.same++;
      else seen.differing.push(id + ": first at pixel " + differ / 4);
      seen.sizes.push(expected.width + "x" + expected.height);
      seen.lit = 0;
      for (let i = 3; i < want.length; i += 4) if (want[i] !== 0) seen.lit++;
      return result;
    };
    const until = performance.now() + 60000;
    while (seen.blocks < a.count && performance.now() < until) await new Promise((r) => setTimeout(r, 50));
    replies.applyBinary = apply;
    return seen;
  }, { plot, count });
}

// Cursor X1 once it is drawn: its line's page x and its read-out.
async function x1(page, plot) {
  const handle = await page.waitForFunction((id) => {
    const line = document.querySelector('#' + id + 'c0xx polyline.cursor-line');
    const text = document.getElementById(id + 'c0xvt0');
    if (!line || !text) return null;
    const r = line.getBoundingClientRect();
    return r.height > 10 ? {x: r.left + r.width / 2, text: text.textContent} : null;
  }, plot, {timeout: 30000});
  return handle.jsonValue();
}

// The shot counts the session sends, as they come over the WebSocket.
function countsSent(page) {
  const sent = { last: null, all: new Set() };
  page.on("websocket", (socket) => socket.on("framereceived", ({ payload }) => {
    if (typeof payload !== "string") return;
    for (const m of payload.matchAll(/childid="[^"]*triggercount"[^>]*>([^<]*)</g)) {
      sent.last = Number(m[1]);
      sent.all.add(sent.last);
    }
  }));
  return sent;
}

async function countInView(page, sent, way) {
  const count = page.locator(".tab-content.show [id$='triggercount']");
  // The panel back at its top, once laid out: the count farther below the
  // panel's shown part than the panel is high.
  const far = await page.waitForFunction(() => {
    const span = document.querySelector(".tab-content.show [id$='triggercount']");
    let scroller = span.parentElement;
    while (scroller && !(scroller.scrollHeight > scroller.clientHeight &&
                         /auto|scroll/.test(getComputedStyle(scroller).overflowY))) {
      scroller = scroller.parentElement;
    }
    scroller.scrollTop = 0;
    scroller.setAttribute("data-count-scroller", "");
    const box = scroller.getBoundingClientRect();
    const at = span.getBoundingClientRect();
    // A heading of the panel's to click on for the keys: nothing it does.
    const heading = Array.from(scroller.querySelectorAll("h3")).map((h) => h.getBoundingClientRect())
        .find((r) => r.top >= box.top && r.bottom <= box.bottom);
    const panel = { below: at.top - box.bottom, height: box.height, x: box.left + box.width / 2,
                    y: box.top + box.height / 2, heading: heading && { x: heading.left + 5, y: heading.top + heading.height / 2 } };
    window.countPanel = panel;
    return panel.below > panel.height && panel;
  }, null, { timeout: 20000 }).then((h) => h.jsonValue(), () => null);
  if (!far) return { error: "the count is not far out of sight", panel: await page.evaluate(() => window.countPanel) };
  const panel = far;
  const ticks = async (n) => {
    const start = sent.all.size;
    for (let k = 0; k < 600 && sent.all.size < start + n; ++k) await new Promise((r) => setTimeout(r, 50));
  };
  await ticks(5);
  const before = sent.last;
  const inView = () => count.evaluate((span) => {
    const box = document.querySelector("[data-count-scroller]").getBoundingClientRect();
    const at = span.getBoundingClientRect();
    return at.top >= box.top && at.bottom <= box.bottom;
  });
  // What the count shows in the frame that first shows it after a jump;
  // after the wheel's or the keys' steps, in the next frame.
  let shown;
  if (way === "jump") {
    shown = await count.evaluate((span) => {
      span.scrollIntoView({ block: "nearest" });
      return new Promise((r) => requestAnimationFrame(() => r(span.textContent)));
    });
  } else {
    if (way === "keys") await page.mouse.click(panel.heading.x, panel.heading.y);
    else await page.mouse.move(panel.x, panel.y);
    for (let k = 0; k < 40 && !(await inView()); ++k) {
      if (way === "keys") await page.keyboard.press("PageDown");
      else await page.mouse.wheel(0, 100);
      await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
    }
    shown = await count.evaluate((span) => new Promise((r) => requestAnimationFrame(() => r(span.textContent))));
  }
  const seen = await inView();
  const changed = await page.waitForFunction((was) => document.querySelector(".tab-content.show [id$='triggercount']")
      .textContent !== was, shown, { timeout: 30000 }).then(() => true, () => false);
  const next = Number(await count.textContent());
  return { before, shown: Number(shown), inView: seen, changed, next, nextSent: sent.all.has(next),
           sentLast: sent.last, sentCounts: sent.all.size, panel };
}

async function check(page, context, consoleLines) {
  const sent = countsSent(page);
  await kit.startSession(page, base, layout, deviceInterface);
  const figure = await page.waitForFunction(() => {
    const f = document.querySelector(".vq-scope");
    return f && f.id;
  }, null, { timeout: 60000 }).then((h) => h.jsonValue());
  const plot = figure + "p0";
  await page.waitForFunction((id) => document.getElementById(id + "panaxis"), plot, { timeout: 60000 });
  const lines = readline.createInterface({ input: process.stdin });
  for await (const line of lines) {
    const words = line.trim().split(" ");
    let answer;
    try {
      answer = await respond(words);
    } catch (e) {
      const images = await page.evaluate((id) => Array.from(document.querySelectorAll("#" + id + " image"))
          .map((i) => i.id + " " + (i.getAttribute("xlink:href") || i.getAttribute("href") || "").slice(0, 30)), plot);
      answer = { error: String(e), images, console: consoleLines.slice(-20) };
    }
    if (answer === null) {
      lines.close();
      return { figure };
    }
    process.stdout.write(JSON.stringify(answer) + "\n");
  }
  return { figure };

  async function respond(words) {
    const [word] = words;
    if (word === "set") {
      const [, name, type, value] = words;
      await page.evaluate((a) => vq.transport.set("/local/" + a.figure + "/" + a.name, a.type, a.value),
                          { figure, name, type, value });
      return { ok: true };
    }
    if (word === "image") {
      const answer = await image(page, plot);
      answer.figures = await page.evaluate((id) => document.querySelectorAll("[id='" + id + "']").length, figure);
      return answer;
    }
    if (word === "canvas") return canvasBlocks(page, plot, Number(words[1]));
    if (word === "drag") return drag(page, plot, Number(words[1]));
    if (word === "quickdrag") return drag(page, plot, Number(words[1]), 1);
    if (word === 'plotset') {
      const [, name, type, value] = words;
      await page.evaluate(
          (a) => vq.transport.set('/local/' + a.plot + '/' + a.name, a.type, a.value), {plot, name, type, value});
      return {ok: true};
    }
    if (word === 'width') {
      await page.setViewportSize({width: Number(words[1]), height: 800});
      return {ok: true};
    }
    if (word === 'cursors') return cursors(page, plot);
    if (word === 'screenshot') {
      await page.screenshot({path: require('path').join(evidence, words[1] + '.png')});
      return {ok: true};
    }
    if (word === 'trigger') {
      return page.evaluate((id) => {
        const line = document.getElementById(id + 'mly');
        const area = document.getElementById(id + 'panaxis').getBoundingClientRect();
        if (!line) return {shown: false};
        const r = line.getBoundingClientRect();
        const y = r.top + r.height / 2;
        // How the level line is drawn, beside a cursor's line of the plot.
        const style = (e) => {
          if (!e) return null;
          const computed = getComputedStyle(e);
          return {stroke: computed.stroke, dash: computed.strokeDasharray, width: computed.strokeWidth};
        };
        // The grip on the line's right end: where it is drawn, in what fill.
        const grip = document.querySelector('#' + id + 'mgy path.trig-grip');
        const g = grip ? grip.getBoundingClientRect() : null;
        return {
          shown: r.width > 0 && y >= area.top && y <= area.top + area.height,
          y,
          line: style(document.querySelector('#' + id + 'mgy line.hl-object')),
          cursor: style(document.querySelector('#' + id + ' polyline.cursor-line')),
          grip: g ? {fill: getComputedStyle(grip).fill, middle: g.top + g.height / 2, right: g.right,
                     height: g.height, areaRight: area.right} : null,
        };
      }, plot);
    }
    if (word === 'type') {
      const field = page.getByRole('textbox', {name: words[1], exact: true});
      await field.fill(words.slice(2).join(' '));
      await field.press('Tab');
      return {ok: true};
    }
    const rest = words.slice(1).join(' ');
    const [label, choice] = rest.split('=');
    if (word === 'fill') {
      const field = page.getByRole('textbox', {name: label, exact: true});
      await field.fill(choice);
      await field.press('Tab');
      await kit.settled(page);
      return {ok: true};
    }
    if (word === 'refill') {
      const [first, second] = choice.split('|');
      const field = page.getByRole('textbox', {name: label, exact: true});
      await field.evaluate((target) => {
        const entries = window.vq.entries;
        const answered = entries.answered;
        const gate = {held: []};
        window.vqAnswerGate = gate;
        entries.answered = (to, text) => {
          if (to !== target) return answered(to, text);
          gate.held.push(() => answered(to, text));
          return undefined;
        };
        gate.open = () => {
          entries.answered = answered;
          for (const apply of gate.held.splice(0)) apply();
        };
      });
      await field.fill(first);
      await field.press('Tab');
      await page.waitForFunction(() => window.vqAnswerGate.held.length > 0, null, {timeout: 60000});
      await field.fill(second);
      const typed = await field.evaluate((target) => target.value);
      const answered = await field.evaluate((target) => {
        window.vqAnswerGate.open();
        return target.value;
      });
      await field.press('Tab');
      await kit.settled(page);
      return {typed, answered};
    }
    if (word === 'pick') {
      await page.getByRole('combobox', {name: label, exact: true}).selectOption({label: choice});
      await kit.settled(page);
      return {ok: true};
    }
    if (word === 'switch') {
      const box = page.getByRole('checkbox', {name: label, exact: true});
      await box.setChecked(choice === 'on');
      await kit.settled(page);
      return {ok: true};
    }
    if (word === 'readout') return {readout: await kit.readout(page, rest)};
    if (word === 'options') {
      return {
        options: await page.getByRole('combobox', {name: rest, exact: true})
                     .evaluate((e) => Array.from(e.options).map((o) => ({value: o.value, text: o.textContent})))
      };
    }
    if (word === 'band') {
      return page.evaluate((id) => {
        const group = document.getElementById(id + 'mgy');
        const line = group && group.querySelector('line.hl-object');
        const band = group && group.querySelector('rect.hl-bar');
        if (!line || !band) return {shown: false};
        const l = line.getBoundingClientRect();
        const b = band.getBoundingClientRect();
        return {
          shown: l.width > 0,
          line: l.top + l.height / 2,
          top: b.top,
          bottom: b.bottom,
          fill: getComputedStyle(band).fill,
          stroke: getComputedStyle(line).stroke,
        };
      }, plot);
    }
    if (word === 'count') return countInView(page, sent, words[1]);
    if (word === 'drag1') {
      const handle = page.locator('#' + plot + 'c0xv');
      const box = await handle.boundingBox();
      if (!box) throw new Error('cursor X1 has no handle');
      const x = box.x + box.width / 2;
      const y = box.y + box.height / 2;
      const dx = Number(words[1]);
      await page.mouse.move(x, y);
      await page.mouse.down();
      for (let step = 1; step <= 10; ++step) await page.mouse.move(x + (dx * step) / 10, y);
      await page.mouse.up();
      await kit.settled(page);
      return x1(page, plot);
    }
    if (word === 'x1') return x1(page, plot);
    if (word === 'texts') {
      return {
        texts: await page.evaluate(
            (id) => Array.from(document.querySelectorAll('#' + id + ' svg text')).map((t) => t.textContent), plot)
      };
    }
    if (word === 'fullshot') {
      await page.screenshot({path: require('path').join(evidence, words[1] + '.png'), fullPage: true});
      return {ok: true};
    }
    if (word === "quit") return null;
    throw new Error("unknown request " + word);
  }
}

kit.run((browser) => kit.inContext(browser, evidence, "scope", check));
