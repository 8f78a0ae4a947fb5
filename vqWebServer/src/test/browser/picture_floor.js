// The floor of the same picture: what drawing a page's live plots costs a
// bare page, without the page. `capture(page, ms)` watches the page for
// `ms`: every shape whose outline changes (a path's `d`, a polygon's
// `points`) and every canvas painted with putImageData, each with its
// rate; then copies each plot in the window that holds one (the element
// holding the plot's SVG layers and canvases) with every element's computed
// style written into its style attribute. `open(context, picture)` puts the
// copies on a bare page, at their places in a document of the page's size
// and a window of its size, whose timer redraws the live shapes at their
// rates once `window.animate(true)` runs: a path's `d` and a polygon's
// `points` a noisy outline with as many vertices as the page's (at most two
// a pixel column), each x where the page has one, y as scattered as the
// page's from vertex to vertex; a canvas painted with putImageData from
// frames taken from the page's own canvas and decoded beforehand. Used by
// the browser benchmarks; the floor fed by the socket (socket_feed.js)
// polls at each step once `window.openFeeds` has opened its sockets.
"use strict";

// Runs in the page: the live shapes and canvases seen in `ms`, and the
// copies of the plots in the window that hold them.
async function capturePicture(ms) {
  const FRAMES = 8;
  const changes = new Map();
  const observer = new MutationObserver((records) => {
    for (const r of records) {
      const e = r.target;
      if (r.type === "attributes" && (r.attributeName === "d" || r.attributeName === "points")) {
        changes.set(e, (changes.get(e) || 0) + 1);
      } else if (r.type === "childList") {
        // A shape put in anew counts as its outline changed.
        for (const added of r.addedNodes) {
          if (added.nodeType !== 1) continue;
          const shapes = added.matches && added.matches("path, polygon, polyline") ? [added] : [];
          if (added.querySelectorAll) shapes.push(...added.querySelectorAll("path, polygon, polyline"));
          for (const s of shapes) if (s.id) changes.set("#" + s.id, (changes.get("#" + s.id) || 0) + 1);
        }
      }
    }
  });
  observer.observe(document.body, { subtree: true, childList: true, attributes: true,
                                    attributeFilter: ["d", "points"] });
  const painted = new Map();
  const put = CanvasRenderingContext2D.prototype.putImageData;
  CanvasRenderingContext2D.prototype.putImageData = function () {
    const result = put.apply(this, arguments);
    const c = this.canvas;
    const entry = painted.get(c) || { count: 0, frames: [] };
    entry.count++;
    if (entry.frames.length < FRAMES) entry.frames.push(c.toDataURL("image/png"));
    painted.set(c, entry);
    return result;
  };
  const at = performance.now();
  await new Promise((resolve) => setTimeout(resolve, ms));
  const seconds = (performance.now() - at) / 1000;
  observer.disconnect();
  CanvasRenderingContext2D.prototype.putImageData = put;

  const shown = (e) => e.isConnected && e.getClientRects().length > 0 && getComputedStyle(e).visibility !== "hidden";
  const live = [];
  for (const [key, count] of changes) {
    const e = typeof key === "string" ? document.querySelector(key.replace(/^#(.*)$/, (m, id) => "#" + CSS.escape(id))) : key;
    if (e && shown(e)) live.push({ element: e, kind: e.localName === "path" ? "d" : "points", rate: count / seconds });
  }
  for (const [c, entry] of painted) {
    if (shown(c)) live.push({ element: c, kind: "canvas", rate: entry.count / seconds, frames: entry.frames });
  }
  // A plot's picture: the element that holds its SVG (the outermost one
  // around a shape) beside its other layers and canvases.
  const pictureOf = (e) => {
    for (let up = e.parentElement; up; up = up.parentElement) {
      if (up.namespaceURI !== "http://www.w3.org/2000/svg" && up.querySelector(":scope > svg")) return up;
    }
    return null;
  };
  const inWindow = (e) => {
    const r = e.getBoundingClientRect();
    return r.bottom > 0 && r.right > 0 && r.top < innerHeight && r.left < innerWidth;
  };
  const plots = new Map();
  for (const l of live) {
    const root = pictureOf(l.element);
    if (!root || !inWindow(root)) continue;
    if (!plots.has(root)) plots.set(root, []);
    plots.get(root).push(l);
  }

  // The computed style of a bare element of each kind, in a page without
  // style sheets: only what differs from it is written in.
  const frame = document.createElement("iframe");
  frame.style.cssText = "position: absolute; width: 0; height: 0; border: 0; visibility: hidden;";
  document.body.appendChild(frame);
  const bare = frame.contentDocument;
  const bareSvg = bare.createElementNS("http://www.w3.org/2000/svg", "svg");
  bare.body.appendChild(bareSvg);
  const defaults = new Map();
  const defaultOf = (e) => {
    const key = e.namespaceURI + " " + e.localName;
    if (!defaults.has(key)) {
      const ref = bare.createElementNS(e.namespaceURI, e.localName);
      (e.namespaceURI === "http://www.w3.org/2000/svg" ? bareSvg : bare.body).appendChild(ref);
      const style = bare.defaultView.getComputedStyle(ref);
      const values = {};
      for (let i = 0; i < style.length; i++) values[style[i]] = style.getPropertyValue(style[i]);
      defaults.set(key, values);
    }
    return defaults.get(key);
  };
  // The outline is the live shapes' own: set by the timer, never by a style.
  const SKIP = new Set(["d"]);
  const styled = (from, to) => {
    const style = getComputedStyle(from);
    const base = defaultOf(from);
    let text = "";
    for (let i = 0; i < style.length; i++) {
      const name = style[i];
      if (SKIP.has(name) || name.startsWith("--")) continue;
      const value = style.getPropertyValue(name);
      if (value !== base[name]) text += name + ":" + value + ";";
    }
    to.removeAttribute("class");
    for (const a of Array.from(to.attributes)) if (/^on/i.test(a.name)) to.removeAttribute(a.name);
    to.setAttribute("style", text);
  };
  const copies = [];
  let index = 0;
  for (const [root, shapes] of plots) {
    const copy = root.cloneNode(true);
    const from = [root, ...root.querySelectorAll("*")];
    const to = [copy, ...copy.querySelectorAll("*")];
    const liveShapes = [];
    from.forEach((e, i) => {
      styled(e, to[i]);
      const shape = shapes.find((s) => s.element === e);
      if (!shape) return;
      const entry = { id: index++, kind: shape.kind, rate: shape.rate };
      to[i].setAttribute("data-floor", String(entry.id));
      if (shape.kind === "canvas") {
        entry.frames = shape.frames;
        entry.width = e.width;
        entry.height = e.height;
      } else {
        const text = e.getAttribute(shape.kind) || "";
        entry.numbers = (text.match(/-?\d+(?:\.\d+)?(?:e-?\d+)?/g) || []).map(Number);
        const box = e.getBBox();
        entry.width = box.width;
      }
      liveShapes.push(entry);
    });
    const r = root.getBoundingClientRect();
    copies.push({ left: r.left + scrollX, top: r.top + scrollY, width: r.width, height: r.height,
                  markup: new XMLSerializer().serializeToString(copy), live: liveShapes });
  }
  frame.remove();
  const doc = document.documentElement;
  return { view: [innerWidth, innerHeight], document: [doc.scrollWidth, doc.scrollHeight], scroll: [scrollX, scrollY],
           plots: copies, elementsSeen: live.length };
}

// The bare page's script: the live shapes' outlines and frames made once,
// then redrawn at their rates.
function floorScript(plots) {
  // JSON inside the page's script element: no "</" may end it early.
  const json = (v) => JSON.stringify(v).replace(/<\//g, "<\\/");
  return `
  const plots = ${json(plots.map((p) => p.live))};
  // The copies as the page serialized them, read back as XML: markup and
  // style attributes exactly as they were.
  const markups = ${json(plots.map((p) => p.markup))};
  markups.forEach((markup, i) => {
    const copy = new DOMParser().parseFromString(markup, "application/xml").documentElement;
    document.getElementById("floorplot" + i).appendChild(document.importNode(copy, true));
  });
  // A noisy outline as many vertices long as the page's: each vertex at one
  // of the page's x, its y around the page's middle and scattered as much
  // from vertex to vertex (uniform noise of width a moves by a/3 a vertex).
  const outline = (xs, ys) => {
    const mean = ys.reduce((a, b) => a + b, 0) / Math.max(1, ys.length);
    let jump = 0;
    for (let i = 1; i < ys.length; i++) jump += Math.abs(ys[i] - ys[i - 1]);
    const a = 3 * jump / Math.max(1, ys.length - 1);
    const low = Math.min(...ys), high = Math.max(...ys);
    return () => xs.map((x) => [x, Math.min(high, Math.max(low, mean + (Math.random() - 0.5) * a))]);
  };
  const shapes = [];
  for (const live of plots) {
    for (const s of live) {
      const element = document.querySelector('[data-floor="' + s.id + '"]');
      if (s.kind === "canvas") {
        const frames = [];
        for (const url of s.frames) {
          const image = new Image();
          image.src = url;
          await image.decode();
          const scratch = document.createElement("canvas");
          scratch.width = s.width;
          scratch.height = s.height;
          const g = scratch.getContext("2d");
          g.drawImage(image, 0, 0);
          frames.push(g.getImageData(0, 0, s.width, s.height));
        }
        const g = element.getContext("2d");
        let k = 0;
        shapes.push({ rate: s.rate, due: 0, draw: () => { if (frames.length) g.putImageData(frames[k++ % frames.length], 0, 0); } });
        continue;
      }
      let xs = [], ys = [];
      for (let i = 0; i + 1 < s.numbers.length; i += 2) { xs.push(s.numbers[i]); ys.push(s.numbers[i + 1]); }
      // At most two vertices a pixel column.
      const most = Math.max(2, Math.floor(2 * s.width));
      if (xs.length > most) {
        const step = xs.length / most;
        const keep = (v) => Array.from({ length: most }, (_, i) => v[Math.floor(i * step)]);
        xs = keep(xs);
        ys = keep(ys);
      }
      let write;
      if (s.kind === "points") {
        // A band: its upper edge one way, its lower edge back.
        const half = xs.length >> 1;
        const upper = outline(xs.slice(0, half), ys.slice(0, half));
        const lower = outline(xs.slice(half), ys.slice(half));
        write = () => upper().concat(lower()).map((p) => p[0] + "," + p[1].toFixed(0)).join(",");
      } else {
        const line = outline(xs, ys);
        write = () => "M" + line().map((p) => p[0] + " " + p[1].toFixed(0)).join(" L");
      }
      const attribute = s.kind;
      shapes.push({ rate: s.rate, due: 0, draw: () => element.setAttribute(attribute, write()) });
    }
  }
  // The floor fed by the socket (socket_feed.js): a WebSocket for each
  // form of the page's replies, a poll of the page's length sent at each
  // step, and what comes back counted and dropped.
  const feeds = {};
  let feeding = null;
  window.received = 0;
  const openFeed = (port, protocol, polls, form) => new Promise((resolve, reject) => {
    const url = "ws://127.0.0.1:" + port + "/" + form;
    const socket = protocol ? new WebSocket(url, protocol) : new WebSocket(url);
    socket.binaryType = "arraybuffer";
    socket.onmessage = () => { window.received++; };
    socket.onopen = () => resolve(socket.extensions);
    socket.onerror = () => reject(new Error("the feed's socket " + url + " did not open"));
    feeds[form] = { socket, polls: polls.map((n) => "x".repeat(n)), next: 0 };
  });
  window.openFeeds = ([port, protocol, polls, forms]) =>
    Promise.all(forms.map((form) => openFeed(port, protocol, polls, form)));
  // One timer at the fastest rate; each shape drawn as often as its own.
  const fastest = Math.max(1, ...shapes.map((s) => s.rate));
  window.changes = 0;
  let timer = 0;
  const step = () => {
    for (const s of shapes) {
      s.due += s.rate / fastest;
      if (s.due >= 1) {
        s.due -= 1;
        s.draw();
      }
    }
    if (feeding) {
      const f = feeds[feeding];
      f.socket.send(f.polls[f.next++ % f.polls.length]);
    }
    window.changes++;
  };
  step();
  // The form of the replies the steps poll for, if any; none, the
  // floor alone.
  window.animate = (on, feed) => {
    clearInterval(timer);
    feeding = on && feed ? feed : null;
    if (on) timer = setInterval(step, 1000 / fastest);
  };
  window.floorReady = true;`;
}

// The bare page of `picture` in `context`, its timer stopped.
async function openFloor(context, picture) {
  const page = await context.newPage();
  await page.setViewportSize({ width: picture.view[0], height: picture.view[1] });
  let body = `<div style="position:relative; width:${picture.document[0]}px; height:${picture.document[1]}px;">`;
  picture.plots.forEach((p, i) => {
    body += `<div id="floorplot${i}" style="position:absolute; left:${p.left}px; top:${p.top}px; ` +
      `width:${p.width}px; height:${p.height}px;"></div>`;
  });
  body += "</div>";
  await page.setContent(`<!DOCTYPE html><html><head><style>html, body { margin: 0; }</style></head><body>${body}` +
    `<script type="module">${floorScript(picture.plots)}</script></body></html>`);
  await page.waitForFunction(() => window.floorReady === true);
  await page.evaluate(([x, y]) => window.scrollTo(x, y), picture.scroll);
  return page;
}

async function capture(page, ms) {
  return page.evaluate(capturePicture, ms);
}

module.exports = { capture, openFloor };
