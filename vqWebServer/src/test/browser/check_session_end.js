// The ended session check's driver: opens the real session's page in
// Chromium, loads a layout with a running plotter and, while the test takes
// the session's device away, notes every text of the header's connection
// badge with the moment (ms since the epoch) and whether the page had lost
// its session then. Answers the test's requests, one line each on stdin,
// with one JSON line on stdout, reading the page as a user does (visible
// text, roles and accessible names):
//   "look"       the badge, the lost-session banner (its text and buttons),
//                the message area, the transport's lost text and token
//   "record <node>"  records the node as the page's recording controls
//                do: the look once the recording's mark shows
//   "history"    the badge's texts as they changed
//   "dialog"     clicks "Device and settings": the dialog's heading, text
//                and visible buttons
//   "reload"     clicks the dialog's "Reload the page": the new page's
//                token and dialog heading once it polls
//   "start"      starts the new page's session with the default settings
//                once dev0 is listed: the badge once its plotter draws
//   "shot <name>" a screenshot of the page into the evidence folder
//   "quit"
// Arguments: the web server's base URL, the evidence folder, the layout's
// settings name, the device's interface.
'use strict';
const path = require('path');
const kit = require('./kit.js');

const [base, evidence, layout, deviceInterface] = process.argv.slice(2);
const TIMEOUT = 60000;

async function watchBadge(page) {
  await page.evaluate(() => {
    const badge = document.getElementById('vqconnection');
    const history = [];
    const note = () => {
      const text = badge.textContent;
      if (history.length && history[history.length - 1].text === text) return;
      history.push({text, at: Date.now(), lost: window.vq.transport.state().lost !== ''});
    };
    new MutationObserver(note).observe(badge, {subtree: true, childList: true, characterData: true});
    note();
    window.vqBadgeHistory = history;
  });
}

async function visibleButtons(scope) {
  const buttons = scope.getByRole('button');
  const found = [];
  for (let i = 0; i < await buttons.count(); ++i) {
    const button = buttons.nth(i);
    if (!await button.isVisible()) continue;
    found.push({name: (await button.getAttribute('aria-label')) || (await button.innerText()).trim(),
                enabled: await button.isEnabled()});
  }
  return found;
}

async function look(page) {
  const banner = page.locator('#vqsessionlost');
  const shown = await banner.count() > 0 && await banner.isVisible();
  const message = page.getByRole('status', {name: 'Message'});
  const state = await kit.state(page);
  return {
    badge: (await page.locator('#vqconnection').innerText()).trim(),
    // The banner's sentence, without the names of its buttons.
    banner: shown ? {text: await banner.evaluate((b) => (b.querySelector('span') || b).textContent.trim()),
                     buttons: await visibleButtons(banner), role: await banner.getAttribute('role')} :
                    null,
    message: await message.isVisible() ? (await message.innerText()).trim() : null,
    lost: state.lost,
    token: state.token,
    polls: state.polls,
    // What the page shows of the recording: its mark and its box.
    recording: {mark: (await page.locator('#vqrecindicator').innerText()).trim(),
                ticked: await page.getByRole('checkbox', {name: 'Record', exact: true}).isChecked()},
    // The device's time, for the record.
    time: await page.evaluate(() => (document.getElementById('ftdevicetime') || {}).value || ''),
  };
}

async function plotterDraws(page) {
  await page.waitForFunction(() => {
    const wave = document.querySelector('.vq-plotter path.wave, .vq-plotter polygon.wave');
    if (!wave) return false;
    const now = wave.getAttribute(wave.localName === 'path' ? 'd' : 'points');
    const moved = window.vqLastWave !== undefined && window.vqLastWave !== now;
    window.vqLastWave = now;
    return moved;
  }, null, {timeout: TIMEOUT, polling: 200});
}

async function check(page) {
  await kit.startSession(page, base, layout, deviceInterface);
  await page.waitForSelector('.vq-plotter', {timeout: TIMEOUT});
  await plotterDraws(page);
  await watchBadge(page);
  await kit.answerRequests(respond, async () => ({look: await look(page).catch((e) => String(e))}));
  return {};

  async function respond(word, argument) {
    if (word === 'look') return look(page);
    if (word === 'record') {
      await page.evaluate((node) => vq.transport.set('/local/streamingnodes', 'string', node), argument);
      await kit.settled(page);
      await page.evaluate(() => vq.transport.set('/local/streaming', 'bool', '1'));
      await page.waitForFunction(() => document.getElementById('vqrecindicator').textContent !== '', null,
                                 {timeout: TIMEOUT});
      return look(page);
    }
    if (word === 'history') return {history: await page.evaluate(() => window.vqBadgeHistory)};
    if (word === 'dialog') {
      await page.getByRole('button', {name: 'Device and settings'}).click();
      const dialog = page.getByRole('dialog');
      await dialog.waitFor({state: 'visible', timeout: TIMEOUT});
      const heading = dialog.getByRole('heading').first();
      return {
        heading: (await heading.innerText()).replace(/\s*[?\u00d7]\s*/g, ' ').trim(),
        name: await page.evaluate(() => {
          const box = document.getElementById('vqsessionbox');
          const label = document.getElementById(box.getAttribute('aria-labelledby'));
          return label ? label.textContent.trim() : '';
        }),
        text: (await dialog.innerText()).trim(),
        buttons: await visibleButtons(dialog),
        focused: await page.evaluate(() => (document.activeElement || {}).textContent || ''),
      };
    }
    if (word === 'reload') {
      const before = (await kit.state(page)).token;
      await Promise.all([
        page.waitForNavigation({timeout: TIMEOUT}),
        page.getByRole('dialog').getByRole('button', {name: 'Reload the page'}).click(),
      ]);
      await kit.polling(page, TIMEOUT);
      const dialog = page.getByRole('dialog');
      await dialog.waitFor({state: 'visible', timeout: TIMEOUT});
      await page.waitForFunction(() => document.getElementById('seshdialogtitle').textContent !== '', null,
                                 {timeout: TIMEOUT});
      const state = await kit.state(page);
      return {before, token: state.token, lost: state.lost,
              heading: (await page.locator('#seshdialogtitle').innerText()).trim()};
    }
    if (word === 'start') {
      await page.waitForSelector('#dialogDevicesBody tr.ui-selected', {timeout: TIMEOUT});
      const start = page.getByRole('button', {name: 'Start with default settings'});
      await page.waitForFunction(() => !document.getElementById('seshstartdefault').disabled, null,
                                 {timeout: TIMEOUT});
      await start.click();
      await page.getByRole('dialog').waitFor({state: 'hidden', timeout: TIMEOUT});
      await page.waitForSelector('.vq-plotter', {timeout: TIMEOUT});
      await plotterDraws(page);
      return look(page);
    }
    if (word === 'shot') {
      await page.screenshot({path: path.join(evidence, argument + '.png')});
      return {ok: true};
    }
    if (word === 'quit') return null;
    throw new Error('unknown request ' + word);
  }
}

kit.run((browser) => kit.inContext(browser, evidence, 'session-end', check));
