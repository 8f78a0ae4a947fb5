// The scope mode check's driver: opens the real session's page in Chromium,
// loads the layout with the scope tab and notes the wall-clock time (ms
// since the epoch) of every change of the wave image as the page draws it
// (a PNG over AJAX, pixels put into a canvas over a WebSocket). Answers the
// test's requests, one line each on stdin, with one JSON line on stdout:
//   "run"        clicks the view's Run switch as a user does; the time of
//                the click
//   "mode <label>"  picks the mode of that label ("Time", "Spectrum (FFT)")
//                in the view's Mode list; the time of the pick
//   "changes"    the times of the image changes seen so far, the page's
//                message text, the header's connection badge, the poll
//                count and the clock now
//   "quit"
// Arguments: the web server's base URL, the evidence folder, the layout's
// settings name, the device's interface.
'use strict';
const kit = require('./kit.js');

const [base, evidence, layout, deviceInterface] = process.argv.slice(2);

async function check(page, context, consoleLines) {
  await kit.startSession(page, base, layout, deviceInterface);
  const figure = await page.waitForFunction(() => {
    const f = document.querySelector('.vq-scope');
    return f && f.id;
  }, null, {timeout: 60000}).then((h) => h.jsonValue());
  await page.waitForFunction((id) => document.getElementById(id + 'p0panaxis'), figure, {timeout: 60000});
  // Watched in the page, so that no change between two requests is missed.
  await page.evaluate((id) => {
    const seen = [];
    let last = null;
    const look = () => {
      const image = Array.from(document.querySelectorAll('#' + id + 'p0 image')).filter((i) => /i0$/.test(i.id)).pop();
      const now = image ? image.getAttribute('xlink:href') || image.getAttribute('href') : null;
      if (now && now !== last) seen.push(Date.now());
      last = now;
    };
    new MutationObserver(look).observe(document.body, {subtree: true, childList: true, attributes: true});
    const put = CanvasRenderingContext2D.prototype.putImageData;
    CanvasRenderingContext2D.prototype.putImageData = function(...args) {
      put.apply(this, args);
      const plot = document.getElementById(id + 'p0');
      if (plot && plot.contains(this.canvas)) seen.push(Date.now());
    };
    window.vqModesCheck = {seen};
  }, figure);
  await kit.answerRequests(respond, async () => ({console: consoleLines.slice(-20)}));
  return {figure};

  async function respond(word, argument) {
    if (word === 'run') {
      // The switch is drawn by its label; the box itself is hidden.
      await page.locator('label[for="' + figure + 'run"]', {hasText: 'Run'}).click();
      return {at: Date.now()};
    }
    if (word === 'mode') {
      await page.selectOption('#' + figure + 'scopemode', {label: decodeURIComponent(argument)});
      return {at: Date.now()};
    }
    if (word === 'changes') {
      return page.evaluate(() => {
        const message = document.getElementById('msgdialogtext');
        return {
          seen: window.vqModesCheck.seen,
          polls: window.vq.transport.state().polls,
          message: message ? message.value || message.textContent : '',
          badge: document.getElementById('vqconnection').textContent,
          now: Date.now(),
        };
      });
    }
    if (word === 'quit') return null;
    throw new Error('unknown request ' + word);
  }
}

kit.run((browser) => kit.inContext(browser, evidence, 'scope-modes', check));
