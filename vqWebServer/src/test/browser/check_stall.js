// The stalled data server check's driver: three pages of the real web
// server in one Chromium, each in a context of its own as three users'
// tabs are, or all three tabs of one context as one user's browser holds
// them (its cookies, storage and connections to the web server shared).
// Page A starts a session on the device with a layout of one plotter and
// notes the wall-clock time (ms since the epoch) of every change of the
// plotter's trace as the page draws it; page B opens the start page and
// stays on its device dialog, polling, without a device; page C is opened
// when the test asks, as a user opens another tab.
// Answers the test's requests, one line each on stdin, with one JSON line
// on stdout:
//   "beside"     opens page B: its poll count once it polls
//   "open"       opens page C without waiting for it: the moment it was
//                asked for
//   "changes"    page A's trace changes so far, its header's connection
//                badge, the page's message, its poll count and whether it
//                lost its session; page B's poll count; page C's state:
//                when it was asked for, when its answer came and with what
//                status, its poll count; the most requests page A's
//                context had open at once
//   "startfresh" on page C: clicks "Start with default settings" and
//                reports what the dialog then says (freshState), with a
//                screenshot
//   "freshstate" page C's dialog text, whether it is open, its badge and
//                its plotter's trace; "freshshot" the same with a screenshot
//   "quit"
// Arguments: the web server's base URL, the evidence folder, the layout's
// settings name, the device's interface, and "apart" (a context each) or
// "together" (one context).
'use strict';
const kit = require('./kit.js');

const [base, evidence, layout, deviceInterface, pages] = process.argv.slice(2);
const TIMEOUT = 60000;

const polls = (page) => page.evaluate(() => (window.vq && window.vq.transport ? window.vq.transport.state().polls : 0));

async function check(page, context, consoleLines) {
  const browser = context.browser();
  await kit.startSession(page, base, layout, deviceInterface);
  const plotter = await page.waitForFunction(() => {
    const found = document.querySelector('.vq-plotter');
    return found && document.getElementById(found.id + 'p0panaxis') ? found.id : null;
  }, null, {timeout: TIMEOUT}).then((h) => h.jsonValue());
  // What a user sees change: the drawn trace's geometry, watched in the
  // page so that no change between two requests is missed.
  await page.evaluate((id) => {
    const seen = [];
    let last = null;
    const look = () => {
      const wave = document.querySelector('#' + id + 'p0 path.wave, #' + id + 'p0 polygon.wave');
      const now = wave ? wave.getAttribute(wave.localName === 'path' ? 'd' : 'points') : null;
      if (now && now !== last) seen.push(Date.now());
      last = now;
    };
    new MutationObserver(look).observe(document.body, {subtree: true, childList: true, attributes: true});
    window.vqStallCheck = {seen};
  }, plotter);

  // Requests of page A's context still unanswered: in one context a
  // stalled poll, a stalled page load and the other pages' polls share the
  // browser's few connections to the web server.
  const open = new Set();
  let mostOpen = 0;
  context.on('request', (request) => {
    open.add(request);
    mostOpen = Math.max(mostOpen, open.size);
  });
  for (const end of ['requestfinished', 'requestfailed']) context.on(end, (request) => open.delete(request));

  const others = [];
  const opened = async () => {
    if (pages === 'together') return context.newPage();
    const other = await kit.loopbackContext(browser);
    others.push(other);
    return other.newPage();
  };
  let beside = null;
  const fresh = {page: null, asked: null, answered: null, status: null, failure: null};
  try {
    await kit.answerRequests(respond, async () => ({console: consoleLines.slice(-20)}));
  } finally {
    for (const other of others) await other.close().catch(() => {});
  }
  return {plotter};

  // Page C as its user sees it: the dialog's alert under its starts,
  // whether the dialog is open, the header's badge and whether a plot's
  // trace is drawn.
  async function freshState() {
    return fresh.page.evaluate(() => {
      const dialog = document.getElementById('vqsessionbox');
      const problem = document.getElementById('vqstartproblem');
      const wave = document.querySelector('.vq-plotter path.wave, .vq-plotter polygon.wave');
      const badge = document.getElementById('vqconnection');
      return {
        problem: problem && problem.getClientRects().length ? problem.innerText.trim() : '',
        dialogOpen: Boolean(dialog && dialog.open),
        badge: badge ? badge.textContent.trim() : '',
        trace: wave ? (wave.getAttribute(wave.localName === 'path' ? 'd' : 'points') || '') : '',
      };
    });
  }

  async function respond(word) {
    if (word === 'beside') {
      beside = await opened();
      await beside.goto(base + '/');
      await kit.polling(beside);
      // The device dialog waits for a choice that never comes.
      await beside.getByRole('dialog').waitFor({state: 'visible', timeout: TIMEOUT});
      return {polls: await polls(beside)};
    }
    if (word === 'open') {
      fresh.page = await opened();
      fresh.asked = Date.now();
      fresh.page.goto(base + '/', {timeout: TIMEOUT}).then((response) => {
        fresh.answered = Date.now();
        fresh.status = response ? response.status() : null;
      }, (e) => {
        fresh.failure = String(e);
      });
      return {asked: fresh.asked};
    }
    if (word === 'changes') {
      const a = await page.evaluate(() => {
        const message = document.getElementById('msgdialogtext');
        const transport = window.vq.transport.state();
        return {
          seen: window.vqStallCheck.seen,
          polls: transport.polls,
          lost: transport.lost,
          message: message ? message.value || message.textContent : '',
          badge: document.getElementById('vqconnection').textContent,
        };
      });
      a.mostOpen = mostOpen;
      a.beside = beside ? await polls(beside).catch((e) => String(e)) : null;
      a.fresh = {asked: fresh.asked, answered: fresh.answered, status: fresh.status, failure: fresh.failure,
                 polls: fresh.answered ? await polls(fresh.page).catch((e) => String(e)) : 0};
      return a;
    }
    if (word === 'startfresh') {
      // On page C, as its user: "Start with default settings" in the device
      // dialog, and what the dialog says then.
      await fresh.page.getByRole('dialog').waitFor({state: 'visible', timeout: TIMEOUT});
      const start = fresh.page.getByRole('button', {name: 'Start with default settings', exact: true});
      await start.waitFor({state: 'visible', timeout: TIMEOUT});
      await start.click();
      await fresh.page.waitForFunction(() => {
        const dialog = document.getElementById('vqsessionbox');
        return !dialog.open || document.getElementById('vqstartproblem').innerText.trim() !== '';
      }, null, {timeout: TIMEOUT});
      await fresh.page.screenshot({path: evidence + '/stall-fresh-start.png'});
      return freshState();
    }
    if (word === 'freshstate') return freshState();
    if (word === 'freshshot') {
      await fresh.page.screenshot({path: evidence + '/stall-fresh-after.png'});
      return freshState();
    }
    if (word === 'quit') return null;
    throw new Error('unknown request ' + word);
  }
}

kit.run((browser) => kit.inContext(browser, evidence, 'stall', check));
