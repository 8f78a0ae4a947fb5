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
//   "churn <layout>" another page of the same browser opened with that
//                 layout, its scope run until it drew, and the page closed
//   "quit"
// Arguments: the web server's base URL, the evidence folder, the layout's
// settings name, the device's interface, and, when the page also records,
// the recording's format ("mat" or "csv") and its nodes (commas between).
'use strict';
const path = require('path');
const kit = require('./kit.js');
const {liveViews, countViewChanges} = require('./plotview.js');

const [base, evidence, layout, deviceInterface, recordFormat, recordNodes] = process.argv.slice(2);

// A page that comes and goes beside the soak's: its session started with
// `churnLayout`, its scope run until it drew, then closed as a tab closes.
async function churn(context, churnLayout) {
  const page = await context.newPage();
  try {
    await kit.startSession(page, base, churnLayout, deviceInterface);
    const scope = await page.waitForFunction(() => {
      const found = document.querySelector(".vq-scope");
      return found && document.getElementById(found.id + "p0panaxis") ? found.id : null;
    }, null, {timeout: 60000}).then((h) => h.jsonValue());
    await page.evaluate((id) => vq.transport.set('/local/' + id + '/run', 'bool', '1'), scope);
    await page.waitForFunction(
        (id) => document.querySelectorAll('#' + id + 'p0 image, #' + id + 'p0 canvas').length > 0, scope,
        {timeout: 60000});
  } finally {
    await page.close({runBeforeUnload: true});
  }
}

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
  if (recordFormat) {
    await page.evaluate((r) => {
      vq.transport.set('/local/fileformat', 'int', r.format === 'csv' ? '1' : '0');
      vq.transport.set('/local/streamingnodes', 'string', r.nodes);
      vq.transport.set('/local/streaming', 'bool', '1');
    }, {format: recordFormat, nodes: recordNodes});
    await page.waitForFunction(() => Number(document.getElementById('localstreamingbytes').value) > 0, null,
                               {timeout: 60000});
  }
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
          recorded: Number((document.getElementById('localstreamingbytes') || {}).value || 0),
          message: message ? String(message.value || message.textContent || '').slice(0, 120) : '',
        };
      }, views);
      return Object.assign({heapUsed: heap.usedSize}, dom, inPage);
    }
    if (word === 'shot') {
      await page.screenshot({path: path.join(evidence, argument + '.png'), fullPage: true});
      return {ok: true};
    }
    if (word === 'churn') {
      await churn(context, argument);
      return {ok: true};
    }
    if (word === 'quit') return null;
    throw new Error('unknown request ' + word);
  });
  return views;
}

kit.run((browser) => kit.inContext(browser, evidence, 'soak', check));
