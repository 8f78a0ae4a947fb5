// The transport check on our own initial page: one new browser context per
// case. Arguments: base URL, folder for failure evidence, case, the case's
// JSON argument. Prints one JSON line of what the page showed.
//   fields: {"freq": text, "nodes": text, "menu": number} - waits until the
//           page polls and shows the device's frequency, types `freq` into
//           the frequency field and `nodes` into the recorded-nodes field,
//           chooses `menu` in a plot menu for /local/buffersize, and waits
//           until the session has taken each (the queue is empty, two polls
//           later); then types into the CSV delimiter field while the
//           session's value changes elsewhere; and what the WebSocket's
//           handshake agreed to (its Sec-WebSocket-Extensions)
//   tabs:   {"error": text} - two tabs of one browser; the first reports
//           `error` on /message and is reloaded
//   follow: {"target": number} - waits until the frequency field shows a
//           value, prints the line "ready" and waits until the field shows
//           `target`, which another client sets on the device
//   lost:   {"command": text} - counts the polls of a window of `window_ms`,
//           then sends `command`, which makes the session fail, and waits
//           until the page shows that its session is lost; with "end":
//           "unload" instead the session is ended on the server as a closed
//           page ends it, the page polling on; with "end": "stop" the driver
//           prints "ready" and waits while the test stops the web server
//   reloads: {"count": number} - reloads the page `count` times, each time
//           until it polls; the status of every load
//   pace:   {"window_ms": number} - counts the polls and the display's
//           frames of one window each: nothing changing; a session value
//           set from elsewhere every 10 ms; the same with the tab hidden;
//           shown again; changing, with the frames the renderer began
//           traced instead of counted by a frame watch of its own; then
//           changing again with every poll held back `slow_ms` on its way
//   box:    {} - a reply that carries the check box's value from before
//           the user's click is held on its way (WebSocket) until the user
//           has clicked the box; the box as that reply leaves it, as the
//           reply after the click's set leaves it, and what the session
//           holds then
//   due:    {"window_ms": number, "delay_ms": number} - every reply of the
//           WebSocket reaches the page `delay_ms` late, after its poll was
//           due (as while the page draws a new layout); counts over one
//           window the replies, those whose applying sent the next poll
//           before the page took up anything else, the polls and the frames
//   answer: {"delay_ms": number} - every binary message of the WebSocket
//           reaches the page `delay_ms` late; the page asks its fixture
//           session for an answer of two blocks ("images"): each message of
//           that answer with the page's count of applied replies before and
//           after its handler ran
"use strict";
const { inContext, run, settled, state, fieldValue, polling, type } = require("./kit.js");

const [base, evidence, which, argument] = process.argv.slice(2);
const input = JSON.parse(argument);
const TIMEOUT = 60000;

// Opens the page at "/" (a new session) and waits for a few polls.
async function openSession(page) {
  await page.goto(base + "/");
  return polling(page);
}

// A set of the session's value from elsewhere (a command URI), shown or
// held back by the page within the next polls.
async function setElsewhere(page, path, value) {
  const status = await page.evaluate(async ([p, v]) => {
    const token = window.vq.transport.state().token;
    const reply = await fetch("/?action=set&path=" + p + "&format=string&data=" + v,
                              { headers: { vqSessionId: token } });
    return reply.status;
  }, [path, value]);
  if (status !== 200) throw new Error("the set from elsewhere was answered with " + status);
  await settled(page);
}

// The session's value for a field the user is typing into waits until the
// typed text is sent; afterwards the field follows the session again.
async function typingWins(page) {
  await page.focus("#localcsvdelimiter");
  await page.fill("#localcsvdelimiter", "typed");
  await setElsewhere(page, "/local/csvdelimiter", "elsewhere");
  const whileTyping = await fieldValue(page, "localcsvdelimiter");
  await page.press("#localcsvdelimiter", "Tab");
  await settled(page);
  const sent = await fieldValue(page, "localcsvdelimiter");
  await setElsewhere(page, "/local/csvdelimiter", "later");
  return [whileTyping, sent, await fieldValue(page, "localcsvdelimiter")];
}

async function fieldsCase(page) {
  // What the server's handshake agreed to, as the browser saw it.
  let extensions = "";
  const cdp = await page.context().newCDPSession(page);
  await cdp.send("Network.enable");
  cdp.on("Network.webSocketHandshakeResponseReceived", (event) => {
    const headers = event.response.headers || {};
    const name = Object.keys(headers).find((key) => key.toLowerCase() === "sec-websocket-extensions");
    extensions = name ? headers[name] : "";
  });
  const opened = await openSession(page);
  // The page is XHTML, whose element names playwright's input helpers do
  // not take for form fields: the value is read by the page itself.
  await page.waitForFunction(() => document.getElementById("oscfreq0").value !== "", null, { timeout: TIMEOUT });
  // The number the session wrote, which the field shows with its unit.
  const shown = await page.evaluate(() => document.getElementById("oscfreq0").getAttribute("data-vqraw"));
  await type(page, "#oscfreq0", input.freq);
  await type(page, "#localstreamingnodes", input.nodes);
  await type(page, "#localfileformat", "1");
  // A plot's menu choice goes out with the polls too.
  await page.evaluate((value) => window.vq.plot.navBtn.multi.onMenuClick({ currentTarget: document.body }, "menu",
                                                                 "/local/buffersize", value), input.menu);
  await settled(page);
  const typing = await typingWins(page);
  const after = await state(page);
  // What the session holds, read while the page is open: its unload ends
  // the session.
  const held = await page.evaluate(async (token) => {
    const reply = await fetch("/pollAJAX", { method: "POST", headers: { "vqSessionId": token }, body: "" });
    return reply.text();
  }, opened.token);
  return {
    token: opened.token, kind: after.kind, polls: after.polls, lost: after.lost,
    applyFailures: after.applyFailures, shown, typing, held, extensions,
    title: await page.title(),
    sidebar: await page.evaluate(() => document.getElementById("sidebar") !== null),
  };
}

async function tabsCase(page, context) {
  const first = await openSession(page);
  const second = await context.newPage();
  const other = await openSession(second);
  const reported = await page.evaluate((text) => window.vq.transport.report("error", text), input.error);
  await page.reload();
  const reloaded = await polling(page);
  // The report of the previous token went out before the first poll's reply.
  await settled(page);
  const stored = await page.evaluate(() => window.sessionStorage.getItem("vqPreviousSession"));
  const otherStored = await second.evaluate(() => window.sessionStorage.getItem("vqPreviousSession"));
  const otherState = await state(second);
  return { first: first.token, second: other.token, reloaded: reloaded.token, reported, stored, otherStored,
           kinds: [first.kind, other.kind, reloaded.kind], lost: [reloaded.lost, otherState.lost] };
}

async function lostCase(page) {
  await openSession(page);
  const window = await page.evaluate(async (ms) => {
    const before = { polls: window.vq.transport.state().polls, at: performance.now() };
    await new Promise((resolve) => setTimeout(resolve, ms));
    return { polls: window.vq.transport.state().polls - before.polls, ms: performance.now() - before.at };
  }, input.window_ms);
  if (input.end === "unload") {
    await page.evaluate(async () => {
      const token = window.vq.transport.state().token;
      await fetch("/?action=unload", { method: "POST", cache: "no-store", headers: { vqSessionId: token } });
    });
  } else if (input.end === "stop") {
    process.stdout.write("ready\n");
  } else {
    await page.evaluate((command) => window.vq.transport.send(command), input.command);
  }
  await page.waitForFunction(() => window.vq.transport.state().lost !== "", null, { timeout: TIMEOUT });
  const after = await state(page);
  const banner = await page.evaluate(() => {
    const element = document.getElementById("vqsessionlost");
    return element ? element.textContent : null;
  });
  return { window, kind: after.kind, lost: after.lost, banner };
}

async function followCase(page) {
  await openSession(page);
  await page.waitForFunction(() => document.getElementById("oscfreq0").value !== "", null, { timeout: TIMEOUT });
  process.stdout.write("ready\n");
  const raw = () => document.getElementById("oscfreq0").getAttribute("data-vqraw");
  await page.waitForFunction((v) => Math.abs(Number(document.getElementById("oscfreq0").getAttribute("data-vqraw")) - v)
                             <= 1e-6 * v, input.target, { timeout: TIMEOUT });
  return { shown: await page.evaluate(raw) };
}

// `count` reloads of one tab, each waiting until the new page polls: the
// status of every page load, and the transport's state at the end.
async function reloadsCase(page) {
  const statuses = [];
  let response = await page.goto(base + "/", { timeout: TIMEOUT });
  statuses.push(response.status());
  await polling(page, TIMEOUT);
  for (let i = 0; i < input.count && response.status() === 200; ++i) {
    response = await page.reload({ timeout: TIMEOUT });
    statuses.push(response.status());
    if (response.status() === 200) await polling(page, TIMEOUT);
  }
  const after = await state(page);
  return { statuses, kind: after.kind, lost: after.lost };
}

// Installs window.vqChangeSession(token, at, ms, prefix): three writers
// that set /local/csvdelimiter from elsewhere (to `prefix` and a count),
// each every 10 ms, until `ms` after `at`; resolves to the sets made. A
// loaded server answers such a set more slowly than a poll, and a single
// writer then changed fewer replies than not.
function installWriters(page) {
  return page.evaluate(() => {
    window.vqChangeSession = async (token, at, ms, prefix) => {
      let sets = 0;
      const writer = async () => {
        while (performance.now() - at < ms) {
          await fetch("/?action=set&path=/local/csvdelimiter&format=string&data=" + prefix + sets + "&vqSessionId=" +
                      token, { headers: { vqSessionId: token } });
          sets++;
          await new Promise((resolve) => setTimeout(resolve, 10));
        }
      };
      await Promise.all([writer(), writer(), writer()]);
      return sets;
    };
  });
}

// The polls and frames of `ms` while the page sets /local/csvdelimiter from
// elsewhere (when `changing`, by vqChangeSession) and shows its tab as
// `visibility`;
// with `delayMs`, the replies held back that long by the gate of
// installReplyGate, and what the gate counted. The frames are counted by
// a frame watch, which has the display draw every frame, unless `unwatched`.
async function paceWindow(page, ms, changing, visibility, delayMs, unwatched) {
  await installWriters(page);
  return page.evaluate(async (a) => {
    const gate = window.vqReplyGate;
    if (a.delayMs) gate.delayMs = a.delayMs;
    Object.defineProperty(document, "visibilityState", { configurable: true, get: () => a.visibility });
    document.dispatchEvent(new Event("visibilitychange"));
    const token = window.vq.transport.state().token;
    let frames = 0;
    let counting = !a.unwatched;
    const frame = () => {
      frames++;
      if (counting) requestAnimationFrame(frame);
    };
    if (counting) requestAnimationFrame(frame);
    const before = { polls: window.vq.transport.state().polls, paces: window.vq.transport.state().paces,
                     at: performance.now() };
    const sets = a.changing ? await window.vqChangeSession(token, before.at, a.ms, "v") : 0;
    while (performance.now() - before.at < a.ms) await new Promise((resolve) => setTimeout(resolve, 10));
    counting = false;
    if (a.delayMs) gate.delayMs = 0;
    const after = window.vq.transport.state();
    const paces = {};
    for (const pace of Object.keys(after.paces)) paces[pace] = after.paces[pace] - before.paces[pace];
    const held = a.delayMs ? { replies: gate.replies, sentInside: gate.sentInside } : {};
    return Object.assign({ polls: after.polls - before.polls, ms: performance.now() - before.at, paces,
                           frames, sets, visibility: document.visibilityState }, held);
  }, { ms, changing, visibility, delayMs: delayMs || 0, unwatched: unwatched === true });
}

// A changing window as above with no frame watch: the frames the page's
// renderer began meanwhile, from a trace of its main thread. Each reply
// changes the page once; a page that asks for frames while it waits has the
// renderer begin frames with nothing new to draw.
async function tracedWindow(page, ms) {
  const cdp = await page.context().newCDPSession(page);
  const events = [];
  cdp.on("Tracing.dataCollected", (data) => events.push(...data.value));
  const complete = new Promise((resolve) => cdp.once("Tracing.tracingComplete", resolve));
  await cdp.send("Tracing.start", { categories: "disabled-by-default-devtools.timeline,cc", transferMode: "ReportEvents" });
  const window = await paceWindow(page, ms, true, "visible", 0, true);
  await cdp.send("Tracing.end");
  await complete;
  await cdp.detach();
  const main = new Set(events.filter((e) => e.ph === "M" && e.name === "thread_name" && e.args.name === "CrRendererMain")
    .map((e) => e.pid + ":" + e.tid));
  window.framesBegun = events.filter((e) => e.name === "ProxyMain::BeginMainFrame" && e.ph === "X" &&
                                            main.has(e.pid + ":" + e.tid)).length;
  return window;
}

// The polls of `ms` while the set from elsewhere changes the session every
// 10 ms as above, each poll leaving the page `delay_ms` after the transport
// sent it (a slow server): how many the transport sent in the same task that
// applied the reply before them, which a reply that came after its next poll
// was due calls for, instead of waiting for a timer or a display frame.
async function slowWindow(page, ms, delayMs) {
  await installWriters(page);
  return page.evaluate(async (a) => {
    const token = window.vq.transport.state().token;
    const counts = { sent: 0, atOnce: 0 };
    let inReply = false;
    const replies = window.vq.replies;
    const applyReply = replies.applyReply;
    replies.applyReply = function () {
      inReply = true;
      queueMicrotask(() => { inReply = false; });
      return applyReply.apply(this, arguments);
    };
    const note = () => {
      counts.sent++;
      if (inReply) counts.atOnce++;
    };
    const send = WebSocket.prototype.send;
    WebSocket.prototype.send = function () {
      note();
      const args = arguments;
      setTimeout(() => send.apply(this, args), a.delayMs);
    };
    const fetch = window.fetch;
    window.fetch = function (url) {
      if (url !== "/pollAJAX") return fetch.apply(window, arguments);
      note();
      const args = arguments;
      return new Promise((resolve) => setTimeout(resolve, a.delayMs)).then(() => fetch.apply(window, args));
    };
    const before = { polls: window.vq.transport.state().polls, at: performance.now() };
    let sets = 0;
    try {
      sets = await window.vqChangeSession(token, before.at, a.ms, "s");
    } finally {
      replies.applyReply = applyReply;
      WebSocket.prototype.send = send;
      window.fetch = fetch;
    }
    return { polls: window.vq.transport.state().polls - before.polls, ms: performance.now() - before.at, sets,
             sent: counts.sent, atOnce: counts.atOnce };
  }, { ms, delayMs });
}

async function paceCase(page) {
  await openSession(page);
  await settled(page);
  const ms = input.window_ms;
  const quiet = await paceWindow(page, ms, false, "visible");
  const changing = await paceWindow(page, ms, true, "visible");
  const hidden = await paceWindow(page, ms, true, "hidden");
  const shown = await paceWindow(page, ms, true, "visible");
  const traced = await tracedWindow(page, ms);
  const slow = await slowWindow(page, ms, input.slow_ms);
  const after = await state(page);
  return { quiet, changing, hidden, shown, traced, slow, kind: after.kind, lost: after.lost,
           applyFailures: after.applyFailures };
}

// Before the page's scripts: the WebSocket's replies through a gate that
// can hold each one back by `delayMs`, and a count of the polls sent while
// a held reply is being applied; while `hold` is set, the replies that carry
// the box's value wait in `held` until `release` applies them, each noting
// in `ticked` whether the box was ticked right after.
function installReplyGate() {
  const gate = { delayMs: 0, replies: 0, sentInside: 0, inside: false, hold: false, held: [], ticked: [] };
  window.vqReplyGate = gate;
  gate.release = () => {
    for (const apply of gate.held.splice(0)) apply();
  };
  const handlerProperty = Object.getOwnPropertyDescriptor(WebSocket.prototype, "onmessage");
  Object.defineProperty(WebSocket.prototype, "onmessage", {
    configurable: true,
    get() { return handlerProperty.get.call(this); },
    set(handler) {
      handlerProperty.set.call(this, function (event) {
        if (typeof event.data !== "string") return handler.call(this, event);
        if (gate.hold && event.data.includes('childid="localtransportbox"')) {
          gate.held.push(() => {
            handler.call(this, event);
            gate.ticked.push(document.getElementById("localtransportbox").checked);
          });
          return undefined;
        }
        if (!gate.delayMs) return handler.call(this, event);
        setTimeout(() => {
          gate.replies++;
          gate.inside = true;
          try {
            handler.call(this, event);
          } finally {
            gate.inside = false;
          }
        }, gate.delayMs);
        return undefined;
      });
    },
  });
  const send = WebSocket.prototype.send;
  WebSocket.prototype.send = function () {
    if (gate.inside) gate.sentInside++;
    return send.apply(this, arguments);
  };
}

async function boxCase(page) {
  await page.addInitScript(installReplyGate);
  const opened = await openSession(page);
  await settled(page);
  const box = () => page.evaluate(() => document.getElementById("localtransportbox").checked);
  const before = await box();
  // Set from elsewhere to what it holds: the next reply carries the
  // value, and is held on its way.
  await page.evaluate(() => { window.vqReplyGate.hold = true; });
  await page.evaluate(async () => {
    const token = window.vq.transport.state().token;
    await fetch("/?action=set&path=/local/transportbox&format=bool&data=0", { headers: { vqSessionId: token } });
  });
  await page.waitForFunction(() => window.vqReplyGate.held.length > 0, null, { timeout: TIMEOUT });
  await page.click("#localtransportbox");
  const clicked = await box();
  await page.evaluate(() => {
    window.vqReplyGate.hold = false;
    window.vqReplyGate.release();
  });
  const asTheHeldReplyLeftIt = await page.evaluate(() => window.vqReplyGate.ticked[0]);
  await settled(page);
  const after = await box();
  const held = await page.evaluate(async (token) => {
    const reply = await fetch("/pollAJAX", { method: "POST", headers: { "vqSessionId": token }, body: "" });
    return reply.text();
  }, opened.token);
  const shown = await state(page);
  return { kind: shown.kind, lost: shown.lost, before, clicked, asTheHeldReplyLeftIt, after, held };
}

async function dueCase(page) {
  await page.addInitScript(installReplyGate);
  await openSession(page);
  await settled(page);
  const shown = await paceWindow(page, input.window_ms, false, "visible", input.delay_ms);
  const after = await state(page);
  return Object.assign(shown, { kind: after.kind, lost: after.lost });
}

// Before the page's scripts: the WebSocket's binary messages held back by
// `delayMs` each (in their order), and every message noted with the page's
// count of applied replies around its handler.
function installAnswerWatch() {
  const watch = { delayMs: 0, seen: [] };
  window.vqAnswerWatch = watch;
  const handlerProperty = Object.getOwnPropertyDescriptor(WebSocket.prototype, "onmessage");
  Object.defineProperty(WebSocket.prototype, "onmessage", {
    configurable: true,
    get() { return handlerProperty.get.call(this); },
    set(handler) {
      handlerProperty.set.call(this, function (event) {
        const deliver = () => {
          const before = window.vq.transport.state().polls;
          handler.call(this, event);
          watch.seen.push({ text: typeof event.data === "string" ? event.data : null, before,
                            after: window.vq.transport.state().polls });
        };
        if (typeof event.data === "string" || !watch.delayMs) deliver();
        else setTimeout(deliver, watch.delayMs);
      });
    },
  });
}

async function answerCase(page) {
  await page.addInitScript(installAnswerWatch);
  await openSession(page);
  await settled(page);
  await page.evaluate((delay) => {
    window.vqAnswerWatch.delayMs = delay;
    window.vq.transport.send("images");
  }, input.delay_ms);
  const seen = await page.waitForFunction(() => {
    const all = window.vqAnswerWatch.seen;
    const at = all.findIndex((m) => m.text !== null && m.text.includes(">images</poll>"));
    return at >= 0 && all.length >= at + 3 ? all.slice(at, at + 3) : null;
  }, null, { timeout: TIMEOUT }).then((handle) => handle.jsonValue());
  const after = await state(page);
  const named = (text) => (/<vq blocks="([0-9]+)">/.exec(text) || [null, "0"])[1];
  return { kind: after.kind, lost: after.lost,
           messages: seen.map((m) => ({ kind: m.text === null ? "binary" : "text",
                                        blocksNamed: m.text === null ? null : named(m.text),
                                        applied: m.after - m.before })) };
}

const cases = { fields: fieldsCase, pace: paceCase, due: dueCase, box: boxCase, tabs: tabsCase, lost: lostCase, follow: followCase,
                reloads: reloadsCase, answer: answerCase };
run((browser) => inContext(browser, evidence, "transport-" + which, cases[which]));
