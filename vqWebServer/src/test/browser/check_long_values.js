// Long values as a page sends them: each set goes with the next poll over
// the page's WebSocket, which the browser splits into frames, and the
// session takes it with the socket still open. Then a socket that closes
// with a poll on its way: the page goes on over AJAX and sends that poll's
// commands again.
// Usage: node check_long_values.js <base> <token> <evidence dir> <sizes JSON> <resent size>
// Prints, for each size, its marker and the transport's state once the
// session has taken it; and the same of the poll sent again.
"use strict";
const { run, inContext, loginAt, polling, state } = require("./kit");

const [base, token, evidence, sizesText, resentText] = process.argv.slice(2);

// Letters and digits the browser's compression leaves long: the message
// goes in several frames.
function value(marker, size) {
  let seed = 12345;
  let text = marker;
  const letters = "abcdefghijklmnopqrstuvwxyz0123456789";
  while (text.length < size) {
    seed = (seed * 1103515245 + 12345) % 2147483648;
    text += letters[seed % letters.length];
  }
  return text;
}

// Sends `text` as the settings file's name and waits until the poll that
// carried it is answered (the queue empty, two polls later).
async function sent(page, text) {
  const before = (await state(page)).polls;
  await page.evaluate((t) => window.vq.transport.set("/local/settingsfile", "string", t), text);
  await page.waitForFunction((b) => {
    const s = window.vq.transport.state();
    return s.queued === 0 && s.polls >= b + 2;
  }, before, { timeout: 60000 });
  return state(page);
}

run(async (browser) => inContext(browser, evidence, "long-values", async (page) => {
  await loginAt(page, base, token);
  await polling(page);
  await page.waitForFunction(() => window.vq.transport.state().kind === "websocket", null, { timeout: 60000 });
  const values = [];
  for (const size of JSON.parse(sizesText)) {
    const marker = "longvalue" + size + "marker";
    const after = await sent(page, value(marker, size));
    values.push({ marker, size, kind: after.kind, lost: after.lost });
  }
  // The socket closes as the next poll leaves, before the server has it.
  const marker = "resentvalue" + resentText + "marker";
  await page.evaluate((m) => {
    const send = WebSocket.prototype.send;
    WebSocket.prototype.send = function (data) {
      if (typeof data === "string" && data.indexOf(m) >= 0) {
        WebSocket.prototype.send = send;
        this.close();
        return;
      }
      send.call(this, data);
    };
  }, marker);
  const after = await sent(page, value(marker, Number(resentText)));
  return { values, resent: { marker, size: Number(resentText), kind: after.kind, lost: after.lost } };
}));
