// The scope view's benchmark driver: starts the session of the layout
// `layout` (one scope tab) as the page's start form does, switches the
// scope on with the tab's run button path and measures over `window_ms`:
// the shots the tab drew (each wave image of channel 1 the page's reply
// applier painted: a binary block into the wave's canvas, or over AJAX the
// wave's image), the polls and replies, the bytes of the replies, the time
// from a poll's send to its reply and the time the applier took. Prints "measuring" when the window begins (the caller
// counts the client library's shots beside it), then one JSON line.
// Arguments: base URL, evidence folder, layout name, device interface,
// window_ms.
"use strict";
const kit = require("./kit.js");

const [base, evidence, layout, deviceInterface, windowText] = process.argv.slice(2);
const WINDOW_MS = Number(windowText);
const TIMEOUT = 60000;

// Counts, from before the page's first script runs, what the reply applier
// did for the scope figure.
function installCounters() {
  const bench = { shots: 0, textReplies: 0, textBytes: 0, binaryBlocks: 0, binaryBytes: 0, applyMs: 0,
                  waitMs: 0, waits: 0 };
  window.vqBench = bench;
  // The time from a poll's send to its reply's arrival: the server's part.
  let sentAt = 0;
  const send = WebSocket.prototype.send;
  WebSocket.prototype.send = function () {
    sentAt = performance.now();
    return send.apply(this, arguments);
  };
  const fetch = window.fetch;
  window.fetch = function () {
    sentAt = performance.now();
    return fetch.apply(this, arguments);
  };
  const replied = () => {
    if (!sentAt) return;
    bench.waitMs += performance.now() - sentAt;
    bench.waits++;
    sentAt = 0;
  };
  const figureId = () => {
    const f = document.querySelector(".vq-scope");
    return f ? f.id : null;
  };
  // A wave image of the first channel: the canvas "<group>c0" or the image
  // "<group>i0" inside the figure.
  const isShot = (element, suffix) => {
    const id = figureId();
    return !!(element && id && element.id.slice(-2) === suffix && element.closest("#" + id));
  };
  // The page's scripts have all run when its first event comes, before
  // its transport starts.
  document.addEventListener("DOMContentLoaded", () => {
    if (!window.vq) return;  // a page without the scripts (the login)
    const replies = window.vq.replies;
    const applyReply = replies.applyReply;
    replies.applyReply = function (text, observe) {
      replied();
      const at = performance.now();
      try {
        return applyReply.call(this, text, function (element) {
          const applied = observe ? observe(element) : true;
          if (applied !== false && element.getAttribute("type") === "image") {
            if (isShot(document.getElementById(element.getAttribute("childid")), "i0")) bench.shots++;
          }
          return applied;
        });
      } finally {
        bench.applyMs += performance.now() - at;
        bench.textReplies++;
        bench.textBytes += text.length;
      }
    };
    const applyBinary = replies.applyBinary;
    replies.applyBinary = function (buffer) {
      replied();
      const at = performance.now();
      try {
        return applyBinary.apply(this, arguments);
      } finally {
        bench.applyMs += performance.now() - at;
        bench.binaryBlocks++;
        bench.binaryBytes += buffer.byteLength;
        const bytes = new Uint8Array(buffer);
        const zero = bytes.indexOf(0, 1);
        if (bytes[0] === 1 && zero > 0) {
          const id = new TextDecoder().decode(bytes.subarray(1, zero));
          if (isShot(document.getElementById(id), "c0")) bench.shots++;
        }
      }
    };
  });
}

async function measure(page, ms) {
  return page.evaluate(async (span) => {
    const b = window.vqBench;
    const before = Object.assign({ polls: window.vq.transport.state().polls }, b);
    let frames = 0;
    let counting = true;
    const frame = () => {
      frames++;
      if (counting) requestAnimationFrame(frame);
    };
    requestAnimationFrame(frame);
    const at = performance.now();
    await new Promise((resolve) => setTimeout(resolve, span));
    counting = false;
    const counted = { ms: performance.now() - at, frames, polls: window.vq.transport.state().polls - before.polls };
    for (const key of Object.keys(b)) counted[key] = b[key] - before[key];
    return counted;
  }, ms);
}

async function check(page) {
  await page.addInitScript(installCounters);
  await kit.startSession(page, base, layout, deviceInterface);
  const figure = await page.waitForFunction(() => {
    const f = document.querySelector(".vq-scope");
    return f && f.id;
  }, null, { timeout: TIMEOUT }).then((h) => h.jsonValue());
  await page.waitForFunction((id) => document.getElementById(id + "p0panaxis"), figure, { timeout: TIMEOUT });
  await page.evaluate((f) => vq.transport.set("/local/" + f + "/run", "bool", "1"), figure);
  await page.waitForFunction(() => window.vqBench.shots > 0, null, { timeout: TIMEOUT });
  // Settled for a second before the window.
  await measure(page, 1000);
  process.stdout.write("measuring\n");
  const window = await measure(page, WINDOW_MS);
  return { figure, window };
}

kit.run((browser) => kit.inContext(browser, evidence, "bench-scope", check));
