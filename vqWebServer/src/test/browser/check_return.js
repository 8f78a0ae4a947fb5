// The returning data server check's driver: opens the real session's page
// in Chromium, loads the layout with a plotter, a scope and a sweeper and
// notes the wall-clock time (ms since the epoch) of every change of the
// plotter's trace, of the scope's wave image (a PNG over AJAX, pixels put
// into a canvas over a WebSocket, when they differ from the last ones) and
// of the sweeper's newest curve or
// progress as the page draws them. Answers the
// test's requests, one line each on stdin, with one JSON line on stdout:
//   "set <view>,<name>,<type>,<value>"  sets the local path <name> of the
//                view ("plotter", "scope" or "sweep") as its control does,
//                and waits until the page has sent it
//   "local <path>,<type>,<value>"  sets a path of the page's own controls
//                (the recording's) as they do
//   "changes"    the times of the changes seen so far, per view, the
//                page's message text, the header's connection badge, its
//                poll count, the session's token and why it was lost, the
//                sweeper's status text and whether its Run is on
//   "trace"      the plotter trace's sample times (s, read through the
//                time axis labels), in order
//   "quit"
// With "later" the page opens on its device dialog, its user picks the
// device and the layout's settings row, and the session starts only when
// asked:
//   "start"      clicks "Start with UI settings"
//   "dialog"     whether the dialog is open and the message it shows
//   "views"      waits for the layout's views and watches them from then on;
//                "views sweep" first opens a sweeper from the last row's "+"
//                menu, as a user adds one once the session runs
// Arguments: the web server's base URL, the evidence folder, the layout's
// settings name, the device's interface, and "later" or nothing.
'use strict';
const kit = require('./kit.js');
const {axes, liveViews} = require('./plotview.js');

const [base, evidence, layout, deviceInterface, when] = process.argv.slice(2);

async function check(page, context, consoleLines) {
  if (when !== 'later') {
    await kit.startSession(page, base, layout, deviceInterface);
    const views = await watch(page);
    await kit.answerRequests((word, argument) => respond(page, views, word, argument),
                             async () => ({console: consoleLines.slice(-20)}));
    return views;
  }
  await page.goto(base + '/');
  const dialog = page.getByRole('dialog');
  await dialog.waitFor({state: 'visible', timeout: 60000});
  // The session picks the listed device; the user picks the settings.
  await page.waitForSelector('#dialogDevicesBody tr.ui-selected', {timeout: 60000});
  await dialog.getByText(layout, {exact: true}).click();
  await page.waitForFunction(
      (name) => Array.from(document.querySelectorAll('tr.ui-selected')).some((r) => r.textContent.includes(name)),
      layout, {timeout: 60000});
  let views = null;
  await kit.answerRequests(async (word, argument) => {
    if (word === 'start') {
      await page.getByRole('button', {name: 'Start with UI settings', exact: true}).click();
      return {ok: true};
    }
    if (word === 'dialog') {
      return page.evaluate(() => ({open: document.getElementById('vqsessionbox').open,
                                   message: document.getElementById('seshdialogmessage').innerText.trim()}));
    }
    if (word === 'views') {
      if (argument === 'sweep') await openSweeper(page);
      views = await watch(page);
      return views;
    }
    return respond(page, views, word, argument);
  }, async () => ({console: consoleLines.slice(-20)}));
  return {};
}

// Once the layout's plotter and scope are there, opens a sweeper from the
// last row's "+" menu.
async function openSweeper(page) {
  await page.waitForFunction(() => ['.vq-plotter', '.vq-scope'].every((view) => {
    const figure = document.querySelector(view);
    return figure && document.getElementById(figure.id + 'p0panaxis');
  }), null, {timeout: 60000});
  await page.locator('.vq-strip-tools').last().getByRole('button', {name: 'Add a view'}).click();
  await page.getByRole('menuitem', {name: 'Sweeper', exact: true}).click();
  await page.waitForSelector('.vq-sweep .vq-figure', {timeout: 60000});
}

// Waits for the layout's views, and notes from then on when each draws.
async function watch(page) {
  const views = await liveViews(page);
  // What a user sees change: the drawn trace's geometry, the wave image's
  // picture. Watched in the page, so that no change between two requests
  // is missed.
  await page.evaluate((v) => {
    const seen = {plotter: [], scope: [], sweep: []};
    const last = {plotter: null, scope: null, sweep: null};
    const drawn = {
      plotter: () => {
        const wave = document.querySelector('#' + v.plotter + 'p0 path.wave, #' + v.plotter + 'p0 polygon.wave');
        return wave ? wave.getAttribute(wave.localName === 'path' ? 'd' : 'points') : null;
      },
      scope: () => {
        const image =
            Array.from(document.querySelectorAll('#' + v.scope + 'p0 image')).filter((i) => /i0$/.test(i.id)).pop();
        return image ? image.getAttribute('xlink:href') || image.getAttribute('href') : null;
      },
      // A running sweep moves its progress and draws its newest curve on.
      sweep: () => {
        const progress = document.getElementById(v.sweep + 'progress');
        const waves = document.querySelectorAll('#' + v.sweep + 'p0 path.wave, #' + v.sweep + 'p0 polygon.wave');
        const wave = waves.length ? waves[waves.length - 1] : null;
        const curve = wave ? wave.getAttribute(wave.localName === 'path' ? 'd' : 'points') : '';
        return progress ? progress.value + ' ' + curve : null;
      },
    };
    const look = () => {
      for (const view of ['plotter', 'scope', 'sweep']) {
        const now = drawn[view]();
        if (now && now !== last[view]) seen[view].push(Date.now());
        last[view] = now;
      }
    };
    new MutationObserver(look).observe(document.body, {subtree: true, childList: true, attributes: true});
    // Over a WebSocket the wave image comes as pixels put into a canvas: a
    // change is a put whose pixels differ from the canvas's last ones (the
    // same picture put again draws nothing new).
    const put = CanvasRenderingContext2D.prototype.putImageData;
    const pictures = new WeakMap();
    const hash = (data) => {
      let h = 2166136261;
      for (let i = 0; i < data.length; i += 7) h = Math.imul(h ^ data[i], 16777619);
      return data.length + ':' + (h >>> 0);
    };
    CanvasRenderingContext2D.prototype.putImageData = function(...args) {
      put.apply(this, args);
      const scope = document.getElementById(v.scope + 'p0');
      if (!scope || !scope.contains(this.canvas)) return;
      const picture = hash(args[0].data);
      if (pictures.get(this.canvas) !== picture) seen.scope.push(Date.now());
      pictures.set(this.canvas, picture);
    };
    window.vqReturnCheck = {seen};
  }, views);
  return views;
}

async function respond(page, views, word, argument) {
  if (word === 'set') {
    const [view, name, type, value] = argument.split(',');
    await page.evaluate(
        (a) => vq.transport.set('/local/' + a.id + '/' + a.name, a.type, a.value),
        {id: views[view], name, type, value});
    // Taken before the next request is sent, as a user's controls are.
    if (!(await kit.state(page)).lost) await kit.settled(page);
    return {ok: true};
  }
  if (word === 'local') {
    const [path, type, value] = argument.split(',');
    await page.evaluate((a) => vq.transport.set(a.path, a.type, a.value), {path, type, value});
    // One control after the other, as a user sets them (a page whose
    // session ended sends nothing more).
    if (!(await kit.state(page)).lost) await kit.settled(page);
    return {ok: true};
  }
  if (word === 'changes') {
    return page.evaluate((sweep) => {
      const message = document.getElementById('msgdialogtext');
      const status = document.getElementById(sweep + 'status');
      const run = document.getElementById(sweep + 'run');
      return {
        seen: window.vqReturnCheck.seen,
        polls: window.vq.transport.state().polls,
        token: window.vq.transport.state().token,
        lost: window.vq.transport.state().lost,
        message: message ? message.value || message.textContent : '',
        badge: document.getElementById('vqconnection').textContent,
        recording: {ticked: document.getElementById('localstreaming').checked,
                    problem: document.getElementById('localstreamingproblem').textContent,
                    folder: document.getElementById('localstreamingfolder').value},
        sweep: {status: status ? status.textContent : null, run: run ? run.checked : null}
      };
    }, views.sweep);
  }
  if (word === 'trace') {
    const plot = views.plotter + 'p0';
    // The vertical title names the signal once one is drawn.
    const map = await axes(page, plot, 'Amplitude', 'V').catch(() => axes(page, plot, 'X', 'V'));
    const columns = await page.evaluate((id) => {
      const wave = document.querySelector('#' + id + ' path.wave, #' + id + ' polygon.wave');
      if (!wave) return [];
      const m = wave.getScreenCTM();
      const d = wave.getAttribute(wave.localName === 'path' ? 'd' : 'points');
      const re = wave.localName === 'path' ? /[ML]\s*(-?[\d.]+)[ ,](-?[\d.]+)/g : /(-?[\d.]+),(-?[\d.]+)/g;
      const xs = [];
      let hit;
      while ((hit = re.exec(d)) !== null) xs.push(new DOMPoint(Number(hit[1]), Number(hit[2])).matrixTransform(m).x);
      return xs;
    }, plot);
    const times = columns.map((x) => map.x.left + (x - map.area.left) * map.x.perPixel).sort((p, q) => p - q);
    return {times, perPixel: map.x.perPixel, span: map.x.perPixel * map.x.width};
  }
  if (word === 'quit') return null;
  throw new Error('unknown request ' + word);
}

kit.run((browser) => kit.inContext(browser, evidence, 'return', check));
