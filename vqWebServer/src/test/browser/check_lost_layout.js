// The lost layout check's driver: starts the real session's page in Chromium
// with a saved layout, changes that layout as a user does and, when the test
// has taken the session away, reloads and starts the new session with the
// UI settings of the last session's file. Answers the test's requests, one
// line each on stdin, with one JSON line on stdout, reading the page as a
// user does (visible text, roles and accessible names):
//   "start"        the session with the layout; a Numerical view added from
//                  the first row's "+" menu: the views' names
//   "offline"      the browser loses the network: the page's polls fail
//   "online"       the network back: once the page says its session is lost,
//                  the banner's text
//   "reload"       "Reload the page" from the dialog: the settings rows of
//                  the new page's dialog
//   "startui <n>"  picks the settings row named <n>, "Start with UI
//                  settings": the views' names once they show
//   "shot <name>"  a screenshot into the evidence folder
//   "quit"
// Arguments: the web server's base URL, the evidence folder, the layout's
// settings name, the device's interface.
'use strict';
const path = require('path');
const kit = require('./kit.js');

const [base, evidence, layout, deviceInterface] = process.argv.slice(2);
const TIMEOUT = 60000;

const viewNames = (page) => page.evaluate(() =>
  Array.from(document.querySelectorAll('ul.tab > li.tabselect')).map((li) => li.textContent.replace('\u00d7', '')
    .trim()));

const settingsRows = (page) => page.$$eval('#dialogSettingsBody tr', (rows) => rows.map((tr) =>
  tr.querySelector('label.fname').textContent.trim()));

async function check(page, context) {
  await kit.answerRequests(respond, async () => ({views: await viewNames(page).catch((e) => String(e))}));
  return {};

  async function respond(word, argument) {
    if (word === 'start') {
      await kit.startSession(page, base, layout, deviceInterface);
      await page.waitForSelector('.vq-plotter', {timeout: TIMEOUT});
      await kit.settled(page);
      const label = await page.locator('#vqviewmenu [data-vqview="numerical.html"]').textContent();
      await page.locator('.vq-strip-tools').first().getByRole('button', {name: 'Add a view'}).click();
      await page.getByRole('menuitem', {name: label, exact: true}).click();
      await page.waitForFunction(() => document.querySelectorAll('ul.tab > li.tabselect').length === 2, null,
                                 {timeout: TIMEOUT});
      await kit.settled(page);
      return {views: await viewNames(page)};
    }
    if (word === 'offline') {
      await context.setOffline(true);
      return {ok: true};
    }
    if (word === 'online') {
      await context.setOffline(false);
      await page.waitForFunction(() => window.vq.transport.state().lost !== '', null, {timeout: TIMEOUT});
      const banner = page.locator('#vqsessionlost');
      await banner.waitFor({state: 'visible', timeout: TIMEOUT});
      return {lost: (await kit.state(page)).lost, banner: (await banner.innerText()).trim()};
    }
    if (word === 'reload') {
      await page.getByRole('button', {name: 'Device and settings'}).click();
      await page.getByRole('dialog').waitFor({state: 'visible', timeout: TIMEOUT});
      await Promise.all([
        page.waitForNavigation({timeout: TIMEOUT}),
        page.getByRole('dialog').getByRole('button', {name: 'Reload the page'}).click(),
      ]);
      await kit.polling(page, TIMEOUT);
      await page.getByRole('dialog').waitFor({state: 'visible', timeout: TIMEOUT});
      await page.waitForSelector('#dialogDevicesBody tr.ui-selected', {timeout: TIMEOUT});
      await page.waitForSelector('#dialogSettingsBody tr.ui-selected', {timeout: TIMEOUT});
      return {rows: await settingsRows(page)};
    }
    if (word === 'startui') {
      const row = page.locator('#dialogSettingsBody tr').filter({has: page.getByText(argument, {exact: true})});
      await row.locator('label.fname').click();
      await page.waitForFunction((name) => Array.from(document.querySelectorAll('#dialogSettingsBody tr.ui-selected'))
        .some((tr) => tr.querySelector('label.fname').textContent.trim() === name), argument, {timeout: TIMEOUT});
      await page.getByRole('button', {name: 'Start with UI settings'}).click();
      await page.getByRole('dialog').waitFor({state: 'hidden', timeout: TIMEOUT});
      await page.waitForFunction(() => document.querySelectorAll('ul.tab > li.tabselect').length > 0, null,
                                 {timeout: TIMEOUT});
      await kit.settled(page);
      return {views: await viewNames(page)};
    }
    if (word === 'shot') {
      await page.screenshot({path: path.join(evidence, argument + '.png')});
      return {ok: true};
    }
    if (word === 'quit') return null;
    throw new Error('unknown request ' + word);
  }
}

kit.run((browser) => kit.inContext(browser, evidence, 'lost-layout', check));
