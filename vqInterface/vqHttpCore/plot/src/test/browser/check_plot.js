// The plot script in Chromium: serves plot.xhtml and the resource folder on
// a free loopback port, plays wheel turns, drags, a zoom rectangle, a double
// click, a pinch, presses on an axis's overview strip, a drag of its box and
// button presses on the plot and compares the commands the script hands to
// the page's transport. Then the page's transport polls this server, which
// answers each poll when the check says: quick drags of a level line with
// drawings of the line arriving in between, one poll failing on the way,
// and a release that leaves at once with a poll that was due.
// Arguments: the browser kit's
// kit.js, the resource folder, the folder for failure evidence. Exit code
// 77 when the kit or Chromium is missing.
"use strict";
const fs = require("fs");
const http = require("http");
const path = require("path");

const [kitPath, resourceArgument, evidence] = process.argv.slice(2);
const resources = path.resolve(resourceArgument);
let kit;
try {
  require.resolve("playwright-core");
  kit = require(kitPath);
} catch (e) {
  process.stderr.write("browser kit missing: " + e.message + "\n");
  process.exit(77);
}
if (!fs.existsSync("/usr/bin/chromium")) {
  process.stderr.write("/usr/bin/chromium missing\n");
  process.exit(77);
}

const types = { ".xhtml": "application/xhtml+xml", ".js": "text/javascript", ".css": "text/css",
                ".svg": "image/svg+xml" };
const downloads = [];

// The polls of a page whose transport runs, in the order they came, each
// to be answered or failed by the check.
const polls = [];
let pollWaiter = null;

function takePoll(request, reply) {
  let body = "";
  request.setEncoding("utf8");
  request.on("data", (chunk) => { body += chunk; });
  request.on("end", () => {
    polls.push({
      body,
      answer: (text) => {
        reply.writeHead(200, { "Content-Type": "text/xml" });
        reply.end(text);
      },
      // A reply the browser refuses: the poll fails in the page. (A
      // connection closed without a reply the browser sends again by itself.)
      fail: () => request.socket.end("HTTP/1.1 200 OK\r\nContent-Length: 1\r\nContent-Length: 2\r\n\r\nx"),
    });
    if (pollWaiter) pollWaiter();
  });
}

function nextPoll() {
  if (polls.length) return Promise.resolve(polls.shift());
  return new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error("no poll came")), 30000);
    pollWaiter = () => {
      clearTimeout(timer);
      pollWaiter = null;
      resolve(polls.shift());
    };
  });
}

function serve(request, reply) {
  const url = new URL(request.url, "http://127.0.0.1");
  if (url.pathname === "/pollAJAX") {
    takePoll(request, reply);
    return;
  }
  if (url.pathname === "/download") {
    downloads.push(url.search);
    reply.writeHead(200, { "Content-Type": "image/svg+xml", "Content-Disposition": "attachment" });
    reply.end("<svg xmlns=\"http://www.w3.org/2000/svg\"/>");
    return;
  }
  const file = url.pathname === "/plot.xhtml" ? path.join(__dirname, "plot.xhtml")
                                               : path.join(resources, path.normalize(url.pathname));
  if (!file.startsWith(resources) && file !== path.join(__dirname, "plot.xhtml")) {
    reply.writeHead(403);
    reply.end();
    return;
  }
  fs.readFile(file, (error, data) => {
    if (error) {
      reply.writeHead(404);
      reply.end();
      return;
    }
    reply.writeHead(200, { "Content-Type": types[path.extname(file)] || "application/octet-stream" });
    reply.end(data);
  });
}

// The commands sent since the last call, velocities left out (they depend
// on timing).
async function taken(page, count) {
  await page.waitForFunction((n) => window.sent.length >= n, count, { timeout: 10000 }).catch(() => {});
  const sent = await page.evaluate(() => window.sent.splice(0));
  return sent.map((c) => c.replace(/&velocity=[^&]*/, ""));
}

function expectEqual(what, actual, expected) {
  const a = JSON.stringify(actual);
  const e = JSON.stringify(expected);
  if (a !== e) throw new Error(what + ":\n  got      " + a + "\n  expected " + e);
}

// The plot's SVG sits at (20, 10) in the page, unscaled.
const at = (x, y) => [20 + x, 10 + y];

async function check(page, context, lines) {
  const server = http.createServer(serve);
  await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
  const base = "http://127.0.0.1:" + server.address().port;
  const results = {};
  try {
    await page.goto(base + "/plot.xhtml");
    await page.waitForFunction(() => window.vq.plot !== undefined);

    // Wheel: up zooms in around the pointer column, Shift the vertical axis
    // around the pointer row, Ctrl (a touchpad pinch) is a gesture.
    await page.mouse.move(...at(300, 150));
    await page.mouse.wheel(0, -100);
    expectEqual("wheel", await taken(page, 1), ["?action=mousewheelh&id=p1&data=2&x=300"]);
    await page.keyboard.down("Shift");
    await page.mouse.wheel(0, 100);
    await page.keyboard.up("Shift");
    expectEqual("shift wheel", await taken(page, 1), ["?action=mousewheelv&id=p1&data=-2&y=150"]);
    await page.keyboard.down("Control");
    await page.mouse.wheel(0, 100);
    await page.keyboard.up("Control");
    expectEqual("pinch wheel", await taken(page, 1), ["?action=gesture&path=p1&scale=0.367879&rotation=0"]);
    // Through the top layer's own box to the axis strip below it.
    await page.mouse.move(...at(300, 255));
    await page.mouse.wheel(0, -100);
    expectEqual("wheel on the axis below", await taken(page, 1), ["?action=mousewheelh&id=p1&data=2&x=300"]);
    // A click on the axis's overview strip moves the window to its column.
    await page.mouse.click(...at(300, 255));
    expectEqual("strip click", await taken(page, 1), ["?action=select&path=p1&data=absolutex&x=300&y=255"]);
    // Its drag box, which has no id of its own, pans under the id of the
    // group it moves.
    await page.mouse.move(...at(150, 255));
    await page.mouse.down();
    await page.mouse.move(...at(160, 255));
    await page.mouse.up();
    expectEqual("strip box drag", await taken(page, 2), [
      "?action=pan&path=p1&id=p1ha0gpanx&x=10&y=0&live=1",
      "?action=pan&path=p1&id=p1ha0gpanx&x=0&y=0&live=0",
    ]);

    // A drag on the plot area reports each step.
    await page.mouse.move(...at(200, 140));
    await page.mouse.down();
    await page.mouse.move(...at(210, 135));
    await page.mouse.move(...at(230, 125));
    await page.mouse.up();
    expectEqual("plot drag", await taken(page, 3), [
      "?action=pan&path=p1&id=p1panaxis&x=10&y=-5&live=1",
      "?action=pan&path=p1&id=p1panaxis&x=20&y=-10&live=1",
      "?action=pan&path=p1&id=p1panaxis&x=0&y=0&live=0",
    ]);

    // A marker's handle reports the distance from where the drag began.
    await page.mouse.move(...at(300, 100));
    await page.mouse.down();
    await page.mouse.move(...at(300, 110));
    await page.mouse.move(...at(300, 130));
    await page.mouse.up();
    expectEqual("marker drag", await taken(page, 3), [
      "?action=pan&path=p1m0&id=p1m0ly&x=0&y=10&live=1",
      "?action=pan&path=p1m0&id=p1m0ly&x=0&y=30&live=1",
      "?action=pan&path=p1m0&id=p1m0ly&x=0&y=30&live=0",
    ]);
    // The session draws the marker only once its drag has ended: the page
    // has moved the level line with the pointer, across the line only, and
    // leaves it there for the session's drawing to take its place. The next
    // press on the line where it is now drawn takes it again.
    const markerShift = () => page.evaluate(() => document.getElementById("p1m0gy").getAttribute("transform"));
    expectEqual("marker moved with the pointer", await markerShift(), "translate(0,30)");
    expectEqual("the line taken where it is drawn",
                await page.evaluate(([x, y]) => document.elementFromPoint(x, y).id, at(300, 130)), "p1m0ly");
    // A quick hand's release that came without a move (both in one frame):
    // the drag ends where it was released. The line stays under the pointer:
    // the session, which takes the drags in turn, starts this one from where
    // the drag before left the line.
    results.quick = await page.evaluate(() => {
      const line = document.getElementById("p1m0ly");
      vq.plot.svgEvent({ type: "mousedown", currentTarget: line, clientX: 320, clientY: 140, button: 0 });
      vq.plot.svgEvent({ type: "mouseup", currentTarget: line, clientX: 320, clientY: 165, button: 0 });
      return document.getElementById("p1m0gy").getAttribute("transform");
    });
    expectEqual("release without a move", await taken(page, 1), ["?action=pan&path=p1m0&id=p1m0ly&x=0&y=25&live=0"]);
    expectEqual("marker moved to the release", results.quick, "translate(0,55)");
    // Back where the session last drew it, as its drawing would put it.
    await page.evaluate(() => document.getElementById("p1m0gy").removeAttribute("transform"));

    // Shift and drag: a zoom rectangle, shown while it is drawn.
    await page.keyboard.down("Shift");
    await page.mouse.move(...at(150, 60));
    await page.mouse.down();
    await page.mouse.move(...at(250, 140));
    results.zoomRectShown = await page.evaluate(() => document.getElementById("zoomRect").getAttribute("width"));
    await page.mouse.up();
    await page.keyboard.up("Shift");
    expectEqual("zoom rectangle", await taken(page, 2), [
      "?action=select&path=p1&data=zoomrectx&x=150&y=100",
      "?action=select&path=p1&data=zoomrecty&x=60&y=80",
    ]);
    expectEqual("zoom rectangle gone", await page.evaluate(() => document.getElementById("zoomRect")), null);

    await page.mouse.dblclick(...at(300, 200));
    expectEqual("double click", await taken(page, 1), ["?action=select&path=p1&data=doubleclick&x=0&y=0"]);

    // Two fingers apart to twice their distance: one pinch step.
    const cdp = await page.context().newCDPSession(page);
    const touch = (type, points) => cdp.send("Input.dispatchTouchEvent", {
      type, touchPoints: points.map(([x, y], id) => ({ x: 20 + x, y: 10 + y, id })),
    });
    await cdp.send("Emulation.setTouchEmulationEnabled", { enabled: true, maxTouchPoints: 2 });
    await touch("touchStart", [[250, 200], [290, 200]]);
    await touch("touchMove", [[230, 200], [310, 200]]);
    await touch("touchEnd", []);
    expectEqual("pinch", await taken(page, 1), ["?action=gesture&path=p1&scale=2&rotation=0"]);
    // A tap on the strip moves it once: no click follows the touch.
    await touch("touchStart", [[200, 255]]);
    await touch("touchEnd", []);
    expectEqual("strip tap", await taken(page, 1), ["?action=select&path=p1&data=absolutex&x=200&y=255"]);
    await cdp.send("Emulation.setTouchEmulationEnabled", { enabled: false });

    // Values that are not finite never leave the page.
    results.refused = await page.evaluate(() => {
      const area = document.getElementById("p1panaxis");
      vq.plot.svgEvent({ type: "mousedown", currentTarget: area, clientX: 300, clientY: 100, button: 0 });
      vq.plot.svgEvent({ type: "mousemove", currentTarget: area, clientX: Infinity, clientY: 100 });
      vq.plot.svgEvent({ type: "mouseup", currentTarget: area, clientX: NaN, clientY: NaN });
      return [window.sent.length, vq.plot.command([["action", "mousewheelh"], ["data", NaN]])];
    });
    expectEqual("not finite", results.refused, [0, null]);

    // Buttons: a push button sets its parameter; the ids and paths arrive
    // as they were, whatever they hold.
    await page.mouse.click(...at(104 + 15, 268 + 15));
    await page.mouse.click(...at(139 + 15, 268 + 15));
    expectEqual("push buttons", await taken(page, 2), [
      "?action=set&path=%2Flocal%2Fp1%2Fzoominx&format=int&data=1",
      "?action=set&path=%2Flocal%2Fp1%2Fx%26y%3Bz%3C%2Fsvg%3E&format=int&data=1",
    ]);

    // The multi-state button opens its menu upwards; the third entry sets 2.
    const menu = () => page.evaluate(() => document.querySelector("g.dropdown-menu-cont").getAttribute("display"));
    await page.mouse.click(...at(209 + 15, 268 + 15));
    results.menuOpen = await menu();
    await page.mouse.click(...at(209 + 15, 268 - 33 - 66 + 15));
    expectEqual("menu entry", await taken(page, 1), ["?action=set&path=%2Flocal%2Fp1%2Fmappingx&format=int&data=2"]);
    expectEqual("menu", [results.menuOpen, await menu()], ["inline", "none"]);
    expectEqual("toggle icon", await page.evaluate(() =>
      document.querySelector("g.plotbtns image").getAttributeNS("http://www.w3.org/1999/xlink", "href")),
                "icons/plot/btn_plt_light_multi_mapping3_out.svg?r1");

    // Save figure: the download carries the token; dragging it out fills
    // the descriptor's placeholders.
    const downloadEvent = page.waitForEvent("download", { timeout: 10000 }).catch(() => null);
    await page.mouse.click(...at(314 + 15, 268 + 15));
    await downloadEvent;
    for (let waited = 0; downloads.length === 0 && waited < 10000; waited += 50) {
      await new Promise((resolve) => setTimeout(resolve, 50));
    }
    expectEqual("download", downloads, ["?action=savefigure&id=p1&vqSessionId=tok%201%262"]);
    const descriptor = await page.evaluate(() => {
      const transfer = new DataTransfer();
      document.querySelector("img.dragout").dispatchEvent(new DragEvent("dragstart", { bubbles: true,
                                                                                       dataTransfer: transfer }));
      return transfer.getData("DownloadURL");
    });
    const expected = new RegExp("^image/svg\\+xml:plot_meas_p1_\\d{8}_\\d{6}\\.svg:" + base.replace(/\./g, "\\.") +
                                "/download\\?action=savefigure&id=p1&vqSessionId=tok%201%262$");
    if (!expected.test(descriptor)) throw new Error("drag-out descriptor: " + descriptor);
    results.descriptor = descriptor;

    // Nothing more was sent and nothing went wrong on the page.
    expectEqual("nothing more sent", await taken(page, 0), []);
    const errors = lines.filter((l) => l.startsWith("pageerror") || l.startsWith("error"));
    if (errors.length) throw new Error("page errors: " + errors.join("; "));
    results.polled = await checkPolledDrags(page, base);
    return results;
  } finally {
    polls.forEach((poll) => poll.answer("<vq></vq>"));
    server.close();
  }
}

// The session's drawing of the level line at `y`, as a reply brings it.
function lineDrawnAt(y) {
  const pan = "vq.plot.svgEvent(evt)";
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><vq><data childid=\"p1m0g\" type=\"replace\">" +
    "<svg xmlns=\"http://www.w3.org/2000/svg\"><g id=\"p1m0g\"><g id=\"p1m0gy\">" +
    "<line x1=\"104\" y1=\"" + y + "\" x2=\"495\" y2=\"" + y + "\" class=\"dragbox receiveevents livepan hl-region\" " +
    "id=\"p1m0ly\" stroke-width=\"20\" opacity=\"0\" data-eventhandler=\"p1m0\" data-panhandler=\"p1m0gy\" " +
    "data-drawn=\"" + y + "\" onmousedown=\"" + pan + "\" onmousemove=\"" + pan + "\" onmouseup=\"" + pan + "\"/>" +
    "</g></g></svg></data></vq>";
}

// Quick drags of the level line against polls the check answers in its own
// order. A reply to a poll that left before a drag's last pan was built at
// the level from before it: the line stays where the drag left it until
// the reply to the poll carrying that pan; from then on the session's
// drawing stands, also one at a level other than the drag's.
async function checkPolledDrags(page, base) {
  await page.goto(base + "/plot.xhtml?polls");
  await page.waitForFunction(() => window.vq.plot !== undefined);
  await page.evaluate(() => {
    const fetchOnce = window.fetch;
    window.failedPolls = 0;
    window.pollsSent = 0;
    window.fetch = function () {
      window.pollsSent++;
      return fetchOnce.apply(window, arguments).catch((e) => {
        window.failedPolls++;
        throw e;
      });
    };
    vq.transport.start("tok", false);
  });
  const quickDrag = async (fromY, toY) => {
    await page.mouse.move(...at(300, fromY));
    await page.mouse.down();
    await page.mouse.move(...at(300, toY));
    await page.mouse.up();
  };
  // Answers `poll` with the line drawn at `drawnAt` and compares where the
  // line then stands in the plot, and which reply drew it, with `standsAt`.
  const seen = [];
  const answer = async (what, poll, drawnAt, standsAt) => {
    poll.answer(lineDrawnAt(drawnAt));
    await page.waitForFunction((n) => vq.transport.state().polls >= n, seen.length + 1, { timeout: 30000 });
    seen.push(await page.evaluate(() => {
      const line = document.getElementById("p1m0ly");
      return { y: Math.round(line.getBoundingClientRect().top - 10), drawn: line.getAttribute("data-drawn") };
    }));
    expectEqual(what, seen[seen.length - 1], { y: standsAt, drawn: String(drawnAt) });
  };
  const carries = (poll, pan) => {
    if (poll.body.indexOf(pan) < 0) throw new Error("the pan " + pan + " is not in " + poll.body);
  };

  // The first poll is out as the drag runs; its reply draws the level from
  // before the drag.
  const first = await nextPoll();
  await quickDrag(100, 130);
  await answer("a reply built before the drag", first, 100, 130);

  // A second drag before the first is answered: the line stays where this
  // one leaves it over the session's drawing of the first.
  const second = await nextPoll();
  carries(second, "y=30&live=0");
  await quickDrag(130, 150);
  await answer("the first drag's reply during a second", second, 130, 150);

  // The poll carrying the second release fails and goes again; the reply to
  // it shows the level the session took, not the drag's, and it stands, as
  // does every drawing after it.
  const third = await nextPoll();
  carries(third, "y=20&live=0");
  third.fail();
  const again = await nextPoll();
  expectEqual("the failed poll's commands sent again", [again.body, await page.evaluate(() => window.failedPolls)],
              [third.body, 1]);
  await answer("the reply to the poll carrying the release", again, 140, 140);
  await answer("a later drawing", await nextPoll(), 120, 120);

  // A release while no poll is out and the next one is due: that poll
  // leaves with the release at once, and its reply's drawing stands. The
  // state is made, not waited for: while a poll is out the page's clock is
  // set a minute back, so the reply to it leaves the next poll waiting on a
  // timer a minute away (no poll out); then, in one task, the clock goes a
  // poll interval ahead of the real one, the line is pressed and released,
  // and the clock is given back.
  const held = await nextPoll();
  await page.evaluate(() => {
    const clock = performance.now.bind(performance);
    performance.now = () => clock() - 60000;
  });
  await answer("a drawing while the page's clock is behind", held, 120, 120);
  const released = await page.evaluate(([from, to]) => {
    // Every poll sent has its reply applied (the next one then scheduled).
    const out = () => window.pollsSent - window.failedPolls - vq.transport.state().polls;
    const before = out();
    delete performance.now;
    const clock = performance.now.bind(performance);
    performance.now = () => clock() + 150;
    try {
      const line = document.getElementById("p1m0ly");
      line.dispatchEvent(new MouseEvent("mousedown", { clientX: from[0], clientY: from[1], bubbles: true }));
      document.dispatchEvent(new MouseEvent("mouseup", { clientX: to[0], clientY: to[1], bubbles: true }));
    } finally {
      delete performance.now;
    }
    return { before, after: out() };
  }, [at(300, 120), at(300, 140)]);
  expectEqual("polls out before the release and after it", released, { before: 0, after: 1 });
  const due = await nextPoll();
  carries(due, "y=20&live=0");
  await answer("the reply to a release that left at once", due, 120, 120);

  return seen;
}

kit.run((browser) => kit.inContext(browser, evidence, "plot-script", check));
