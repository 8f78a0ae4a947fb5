// The long-run driver of soak_views.py: opens the real session's page in
// Chromium with a saved layout holding a plotter, a numerical view, a scope
// and a sweeper, starts the scope and a continuous sweep, counts in the page
// the replies that change each view, and answers the runner's requests, one line
// each on stdin, with one JSON line on stdout:
//   "sample"      after a garbage collection: the page's JS heap, the DOM
//                 counters (nodes, documents, event listeners), its element
//                 count, the changes drawn per view so far, its poll count,
//                 the sweeper's history rows and what each plot holds
//   "shot <name>" a screenshot of the whole page into the evidence folder
//   "quit"
// Arguments: the web server's base URL, the evidence folder, the layout's
// settings name, the device's interface.
'use strict';
const path = require('path');
const kit = require('./kit.js');
const {liveViews, countViewChanges} = require('./plotview.js');

const [base, evidence, layout, deviceInterface] = process.argv.slice(2);

async function check(page, context) {
  await page.setViewportSize({width: 1400, height: 1800});
  const cdp = await context.newCDPSession(page);
  await kit.startSession(page, base, layout, deviceInterface);
  const views = await liveViews(page, true);
  // The changes drawn per view (plotview.js), so far, as the soak samples them.
  await page.evaluate(`window.vqSoak = {count: (${countViewChanges})(${JSON.stringify(views)})};`);
  const run = (view) =>
      page.evaluate((id) => vq.transport.set('/local/' + id + '/run', 'bool', '1'), views[view]);
  await run('scope');
  await run('sweep');
  await kit.answerRequests(async (word, argument) => {
    if (word === 'sample') {
      await cdp.send('HeapProfiler.collectGarbage');
      const heap = await cdp.send('Runtime.getHeapUsage');
      const dom = await cdp.send('Memory.getDOMCounters');
      const inPage = await page.evaluate((v) => {
        const message = document.getElementById('msgdialogtext');
        const count = (selector) => document.querySelectorAll(selector).length;
        return {
          elements: document.getElementsByTagName('*').length,
          polls: window.vq.transport.state().polls,
          drawn: window.vqSoak.count,
          historyRows: count('#' + v.sweep + 'sweephistorylist tr.hlist_row'),
          plotterWaves: count('#' + v.plotter + 'p0 .wave'),
          sweepWaves: count('#' + v.sweep + 'p0 .wave'),
          scopeImages: count('#' + v.scope + 'p0 image'),
          numericalTiles: count('#' + v.numerical + 'ul > li'),
          message: message ? String(message.value || message.textContent || '').slice(0, 120) : '',
        };
      }, views);
      return Object.assign({heapUsed: heap.usedSize}, dom, inPage);
    }
    if (word === 'shot') {
      await page.screenshot({path: path.join(evidence, argument + '.png'), fullPage: true});
      return {ok: true};
    }
    if (word === 'quit') return null;
    throw new Error('unknown request ' + word);
  });
  return views;
}

kit.run((browser) => kit.inContext(browser, evidence, 'soak', check));
